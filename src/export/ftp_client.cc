#include "export/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kvx {
namespace {

constexpr long kConnectTimeoutMs = 10000;
constexpr int kDefaultPort = 21;
// The longest the client sleeps between looks at a request. libcurl does not always name a socket
// or a timer to wait for (between the reply that sets up a data connection and opening it, for
// one); its own loop then sleeps a whole second.
constexpr int kPollCapMs = 5;

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void RequireCommandSafe(const std::string& text) {
  if (HasControlCharacter(text))
    throw std::runtime_error("Niedozwolony znak sterujący w nazwie na serwerze FTP: \"" + text +
                             "\"");
}

[[noreturn]] void ThrowBadHost(const std::string& host) {
  throw std::runtime_error("Nieprawidłowy adres serwera FTP: \"" + host + "\"");
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

int ParsePort(const std::string& text, const std::string& host) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    ThrowBadHost(host);
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) ThrowBadHost(host);
  return port;
}

/// "name", "name:port", "[v6]", "[v6]:port" or a bare IPv6 address -> "name:port" / "[v6]:port".
std::string UrlAuthority(const std::string& host) {
  std::string name;
  int port = kDefaultPort;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) ThrowBadHost(host);
    name = host.substr(1, close - 1);
    const std::string rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') ThrowBadHost(host);
      port = ParsePort(rest.substr(1), host);
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsIpv6Character))
      ThrowBadHost(host);
    return "[" + name + "]:" + std::to_string(port);
  }
  const auto colons = std::count(host.begin(), host.end(), ':');
  if (colons > 1) {
    if (!std::all_of(host.begin(), host.end(), IsIpv6Character)) ThrowBadHost(host);
    return "[" + host + "]:" + std::to_string(port);
  }
  const auto colon = host.find(':');
  name = host.substr(0, colon);
  if (colon != std::string::npos) port = ParsePort(host.substr(colon + 1), host);
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter)) ThrowBadHost(host);
  return name + ":" + std::to_string(port);
}

/// The URL path for a remote name sent unchanged to the server (the client runs without CWDs): a
/// leading "/" becomes "%2F" so that the name stays absolute, and everything outside the unreserved
/// characters is percent-encoded.
std::string UrlPath(const std::string& remote) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "/";
  for (std::size_t i = 0; i < remote.size(); ++i) {
    const auto c = static_cast<unsigned char>(remote[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

void EnsureCurlInitialised() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
}

// Any failure ends the session: libcurl may already have closed the control connection, and a
// silently renewed one would no longer be in the directory the caller chose.
template <typename Operation>
void RunOrDisconnect(FtpClient& client, Operation operation) {
  try {
    operation();
  } catch (...) {
    client.DisconnectFtp();
    throw;
  }
}

size_t ReadFromStream(char* buffer, size_t size, size_t count, void* user) {
  auto* in = static_cast<std::ifstream*>(user);
  in->read(buffer, static_cast<std::streamsize>(size * count));
  if (in->bad()) return CURL_READFUNC_ABORT;
  return static_cast<size_t>(in->gcount());
}

}  // namespace

/// One logged-in control connection. libcurl keeps it open in the multi handle's connection cache
/// between requests; every request must reuse it rather than a fresh one, which would start again
/// in the login directory. Ending the session closes that cache, which sends QUIT.
class FtpClient::Session {
 public:
  Session(const std::string& host, std::string user, std::string password, bool passive,
          const FtpWaits& waits)
      : base_url_("ftp://" + UrlAuthority(host)),
        user_(std::move(user)),
        password_(std::move(password)),
        passive_(passive),
        waits_(waits) {
    if (HasControlCharacter(user_) || HasControlCharacter(password_))
      throw std::runtime_error("Niedozwolony znak sterujący w nazwie użytkownika lub haśle FTP");
    EnsureCurlInitialised();
    multi_.reset(curl_multi_init());
    if (!multi_) throw std::runtime_error("Nie można przygotować klienta FTP (curl_multi_init)");
    easy_.reset(curl_easy_init());
    if (!easy_) throw std::runtime_error("Nie można przygotować klienta FTP (curl_easy_init)");
  }

  void Login() {
    Prepare("/");
    Set(CURLOPT_NOBODY, 1L);
    Perform();
    long port = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_LOCAL_PORT, &port);
    control_port_ = port;
  }

  void Quote(const std::vector<std::string>& commands) {
    CurlList list;
    for (const auto& command : commands) {
      curl_slist* extended = curl_slist_append(list.get(), command.c_str());
      if (!extended) throw std::bad_alloc();
      list.release();
      list.reset(extended);
    }
    Prepare("/");
    Set(CURLOPT_NOBODY, 1L);
    Set(CURLOPT_QUOTE, list.get());
    Perform();
  }

  void Upload(const std::filesystem::path& local, const std::string& remote) {
    std::ifstream in(local, std::ios::binary);
    if (!in) throw std::runtime_error("Nie można otworzyć pliku: " + local.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(local, ec);
    if (ec) throw std::runtime_error("Nie można odczytać rozmiaru pliku: " + local.string());
    Prepare(UrlPath(remote));
    Set(CURLOPT_UPLOAD, 1L);
    Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    Set(CURLOPT_READFUNCTION, &ReadFromStream);
    Set(CURLOPT_READDATA, static_cast<void*>(&in));
    Perform();
  }

 private:
  template <typename T>
  void Set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_.get(), option, value);
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
  }

  static size_t KeepReply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    reply->assign(data, size * count);
    while (!reply->empty() && (reply->back() == '\n' || reply->back() == '\r')) reply->pop_back();
    return size * count;
  }

  void Prepare(const std::string& url_path) {
    curl_easy_reset(easy_.get());
    errors_[0] = '\0';
    last_reply_.clear();
    const std::string url = base_url_ + url_path;
    Set(CURLOPT_URL, url.c_str());
    Set(CURLOPT_PROTOCOLS_STR, "ftp");
    Set(CURLOPT_USERNAME, user_.c_str());
    Set(CURLOPT_PASSWORD, password_.c_str());
    Set(CURLOPT_ERRORBUFFER, errors_);
    Set(CURLOPT_HEADERFUNCTION, &KeepReply);
    Set(CURLOPT_HEADERDATA, static_cast<void*>(&last_reply_));
    Set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // libcurl's own reply waits give up on an upload's confirmation after a minute.
    Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(waits_.reply.count()));
    // A transfer may take as long as it needs while data moves.
    Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(waits_.stall.count()));
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_TCP_KEEPALIVE, 1L);
    Set(CURLOPT_PREREQFUNCTION, &RefuseRenewedSession);
    Set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    // Names go to the server exactly as given (STOR x.part), and the directory chosen with CWD
    // stays in force between requests.
    Set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // "-": active mode on the address of the control connection.
    if (!passive_) Set(CURLOPT_FTPPORT, "-");
  }

  // Called once the control connection is ready, before the request's first command: a control
  // connection other than the logged-in one means the session was lost and renewed.
  static int RefuseRenewedSession(void* user, char*, char*, int, int local_port) {
    auto* self = static_cast<Session*>(user);
    if (self->control_port_ == 0 || local_port == self->control_port_) return CURL_PREREQFUNC_OK;
    self->renewed_ = true;
    return CURL_PREREQFUNC_ABORT;
  }

  static void Check(CURLMcode code) {
    if (code != CURLM_OK) throw std::runtime_error(curl_multi_strerror(code));
  }

  /// Runs the prepared request to its end; returns its result.
  CURLcode Transfer() {
    Check(curl_multi_add_handle(multi_.get(), easy_.get()));
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi_.get(), easy_.get()};
    for (int running = 1;;) {
      Check(curl_multi_perform(multi_.get(), &running));
      if (running == 0) break;
      Check(curl_multi_poll(multi_.get(), nullptr, 0, kPollCapMs, nullptr));
    }
    // A request that no longer runs has posted its result.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    return result;
  }

  void Perform() {
    renewed_ = false;
    const CURLcode code = Transfer();
    if (renewed_) throw std::runtime_error("Połączenie z serwerem FTP zostało przerwane");
    if (code != CURLE_OK) throw std::runtime_error(Message(code));
  }

  std::string Message(CURLcode code) const {
    std::string message = errors_[0] != '\0' ? std::string(errors_) : curl_easy_strerror(code);
    const bool refusal = !last_reply_.empty() && (last_reply_[0] == '4' || last_reply_[0] == '5');
    if (refusal && message.find(last_reply_) == std::string::npos)
      message += " (" + last_reply_ + ")";
    return message;
  }

  std::string base_url_;
  std::string user_;
  std::string password_;
  bool passive_;
  FtpWaits waits_;
  CurlMulti multi_;
  CurlEasy easy_;
  char errors_[CURL_ERROR_SIZE] = {};
  std::string last_reply_;
  int control_port_ = 0;
  bool renewed_ = false;
};

FtpClient::FtpClient(FtpWaits waits) : waits_(waits) {}
FtpClient::~FtpClient() = default;

FtpConnectResult FtpClient::ConnectFtp(const std::string& host, const std::string& user,
                                       const std::string& password, bool passive,
                                       bool /*use_proxy*/, const std::string& /*proxy_host*/,
                                       int /*proxy_port*/, const std::string& /*proxy_user*/,
                                       const std::string& /*proxy_password*/) {
  DisconnectFtp();
  try {
    auto session = std::make_unique<Session>(host, user, password, passive, waits_);
    session->Login();
    session_ = std::move(session);
    connected_ = true;
    return {true, ""};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

void FtpClient::DisconnectFtp() noexcept {
  session_.reset();
  connected_ = false;
}

FtpClient::Session& FtpClient::RequireSession() {
  if (!connected_ || !session_) throw std::runtime_error("Brak połączenia z serwerem FTP");
  return *session_;
}

void FtpClient::ChangeDir(const std::string& dir) {
  RequireCommandSafe(dir);
  if (dir.empty()) throw std::runtime_error("Pusta nazwa katalogu na serwerze FTP");
  Session& session = RequireSession();
  RunOrDisconnect(*this, [&] { session.Quote({"CWD " + dir}); });
}

void FtpClient::Upload(const std::filesystem::path& local, const std::string& remote) {
  RequireCommandSafe(remote);
  if (remote.empty() || remote.back() == '/')
    throw std::runtime_error("Brak nazwy pliku na serwerze FTP: \"" + remote + "\"");
  Session& session = RequireSession();
  RunOrDisconnect(*this, [&] { session.Upload(local, remote); });
}

void FtpClient::Rename(const std::string& from, const std::string& to) {
  RequireCommandSafe(from);
  RequireCommandSafe(to);
  Session& session = RequireSession();
  RunOrDisconnect(*this, [&] { session.Quote({"RNFR " + from, "RNTO " + to}); });
}

}  // namespace kvx
