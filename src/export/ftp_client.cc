#include "export/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/utf8_path.h"
#include "export/ftp_address.h"
#include "export/ftp_curl.h"
#include "export/ftp_error_text.h"

namespace kvx {
namespace {

constexpr const char* kActiveTlsRefusal =
    "Tryb aktywny FTP przez TLS nie jest dostępny w tej wersji biblioteki libcurl (połączenie "
    "danych nie byłoby szyfrowane). Włącz tryb pasywny.";
// The longest the client sleeps between looks at a request. libcurl does not always name a socket
// or a timer to wait for (between the reply that sets up a data connection and opening it, for
// one); its own loop then sleeps a whole second.
constexpr int kPollCapMs = 5;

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

size_t DiscardListing(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

/// What the TLS sessions of one client keep for each other. The multi handle holds the trust store
/// libcurl built from the certificate file (its CA cache), so 150 certificates are read once, not
/// once per connection; the easy handle holds the TLS sessions servers offered for resumption,
/// which libcurl takes up only for the same server, port and verification settings.
struct FtpClient::TlsReuse {
  CurlMulti multi{curl_multi_init()};
  CurlEasy easy{curl_easy_init()};
};

/// One logged-in control connection (an SSH connection for SFTP). libcurl keeps it open in the
/// multi handle's connection cache between requests; every request must reuse it rather than a
/// fresh one, which would start again in the login directory. Ending the session closes that
/// cache, which sends QUIT.
class FtpClient::Session {
 public:
  /// tls_reuse: the client's, taken for an FTP over TLS session; others have handles of their own.
  Session(const std::string& host, std::string user, std::string password, bool passive,
          const FtpWaits& waits, const FtpTrust& trust, std::optional<SshHostKey> accepted_key,
          const std::function<TlsReuse&()>& tls_reuse)
      : address_(ParseFtpAddress(host)),
        user_(std::move(user)),
        password_(std::move(password)),
        passive_(passive),
        waits_(waits),
        trust_(trust),
        accepted_key_(std::move(accepted_key)) {
    if (HasControlCharacter(user_) || HasControlCharacter(password_))
      throw std::runtime_error("Niedozwolony znak sterujący w nazwie użytkownika lub haśle FTP");
    // Without the file libcurl would take any key, which is no check at all.
    if (Sftp() && trust_.known_hosts.empty())
      throw std::runtime_error("Brak pliku known_hosts: połączenie SFTP niemożliwe");
    // libssh2 reads the file itself and would follow a link planted in its place.
    if (Sftp() && std::filesystem::is_symlink(trust_.known_hosts))
      throw std::runtime_error("Plik " + Utf8FromPath(trust_.known_hosts) +
                               " jest dowiązaniem symbolicznym i nie zostanie użyty");
    base_url_ = Scheme() + "://" + address_.Authority();
    EnsureCurlInitialised();
    // Explicit TLS runs over an "ftp" URL, but needs what "ftps" needs.
    RequireProtocol(Tls() ? "ftps" : Scheme());
    if (Tls() && !passive_ && !ActiveTlsDataIsProtected())
      throw std::runtime_error(kActiveTlsRefusal);
    if (Tls()) {
      UseTlsReuse(tls_reuse());
    } else {
      own_multi_.reset(curl_multi_init());
      own_easy_.reset(curl_easy_init());
      multi_ = own_multi_.get();
      easy_ = own_easy_.get();
    }
    if (!multi_) throw std::runtime_error("Nie można przygotować klienta FTP (curl_multi_init)");
    if (!easy_) throw std::runtime_error("Nie można przygotować klienta FTP (curl_easy_init)");
  }

  // libcurl ends the cached connection (QUIT) with the reply wait of the request added to the multi
  // handle last, which may be an upload's long one: the QUIT gets a command's wait.
  // A TLS session's connection lives in a cache of its own, which goes (with QUIT) when the easy
  // handle has let go of it.
  ~Session() {
    if (!easy_ || !multi_) return;
    curl_easy_reset(easy_);
    if (curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(waits_.command.count())) == CURLE_OK &&
        curl_multi_add_handle(multi_, easy_) == CURLM_OK)
      curl_multi_remove_handle(multi_, easy_);
    if (connections_) curl_easy_setopt(easy_, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Login() {
    if (Sftp()) {
      // libcurl's "pwd" names the request's directory; "/~/" is the login directory.
      Prepare("/~/");
      Set(CURLOPT_NOBODY, 1L);
      CurlList pwd(curl_slist_append(nullptr, "pwd"));
      if (!pwd) throw std::bad_alloc();
      Set(CURLOPT_QUOTE, pwd.get());
      Perform();
      home_ = DirectoryFromPwdReply(last_reply_);
      current_dir_ = home_;
    } else {
      Prepare("/");
      Set(CURLOPT_NOBODY, 1L);
      Perform();
    }
    long port = 0;
    curl_easy_getinfo(easy_, CURLINFO_LOCAL_PORT, &port);
    control_port_ = port;
  }

  const std::optional<SshHostKeyOffer>& HostKeyOffer() const { return key_offer_; }

  void ChangeDir(const std::string& dir) {
    if (!Sftp()) {
      Quote({"CWD " + dir});
      return;
    }
    // The server keeps no directory for SFTP: the listing proves it exists and may be entered.
    const std::string path = SftpPath(dir);
    Prepare(SftpUrlPath(path) + "/");
    Set(CURLOPT_DIRLISTONLY, 1L);
    Set(CURLOPT_WRITEFUNCTION, &DiscardListing);
    Perform();
    current_dir_ = path;
  }

  void Rename(const std::string& from, const std::string& to) {
    if (Sftp()) {
      Quote({"rename " + SftpQuoted(SftpPath(from)) + " " + SftpQuoted(SftpPath(to))});
    } else {
      Quote({"RNFR " + from, "RNTO " + to});
    }
  }

  void Upload(const std::filesystem::path& local, const std::string& remote) {
    std::ifstream in(local, std::ios::binary);
    if (!in) throw std::runtime_error("Nie można otworzyć pliku: " + Utf8FromPath(local));
    std::error_code ec;
    const auto size = std::filesystem::file_size(local, ec);
    if (ec) throw std::runtime_error("Nie można odczytać rozmiaru pliku: " + Utf8FromPath(local));
    Prepare(Sftp() ? SftpUrlPath(SftpPath(remote)) : UrlPath(remote));
    Set(CURLOPT_UPLOAD, 1L);
    // libcurl's own reply waits give up on an upload's confirmation after a minute.
    SetReplyWait(waits_.reply);
    Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    upload_size_ = static_cast<curl_off_t>(size);
    Set(CURLOPT_READFUNCTION, &ReadFromStream);
    Set(CURLOPT_READDATA, static_cast<void*>(&in));
    Perform();
  }

 private:
  bool Sftp() const { return address_.transport == FtpTransport::kSftp; }
  bool Tls() const {
    return address_.transport == FtpTransport::kExplicitTls ||
           address_.transport == FtpTransport::kImplicitTls;
  }
  std::string Scheme() const {
    switch (address_.transport) {
      case FtpTransport::kImplicitTls: return "ftps";
      case FtpTransport::kSftp: return "sftp";
      default: return "ftp";
    }
  }

  /// The whole path of a remote name, from the directory the client keeps.
  std::string SftpPath(const std::string& remote) const {
    if (!remote.empty() && remote.front() == '/') return remote;
    return current_dir_ + "/" + remote;
  }
  /// An SFTP URL path is the server's path as it is, percent-encoded.
  static std::string SftpUrlPath(const std::string& path) { return UrlPath(path.substr(1)); }

  void Quote(const std::vector<std::string>& commands) {
    CurlList list;
    for (const auto& command : commands) {
      curl_slist* extended = curl_slist_append(list.get(), command.c_str());
      if (!extended) throw std::bad_alloc();
      list.release();
      list.reset(extended);
    }
    Prepare(Sftp() ? "/~/" : "/");
    Set(CURLOPT_NOBODY, 1L);
    Set(CURLOPT_QUOTE, list.get());
    Perform();
  }

  // The client's multi and easy handles, and a connection cache of this session's own, so that
  // ending the session ends its connection and nothing else.
  void UseTlsReuse(TlsReuse& reuse) {
    multi_ = reuse.multi.get();
    easy_ = reuse.easy.get();
    if (!multi_ || !easy_) return;
    connections_.reset(curl_share_init());
    if (!connections_ ||
        curl_share_setopt(connections_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) !=
            CURLSHE_OK)
      throw std::runtime_error("Nie można przygotować klienta FTP (curl_share_init)");
    Set(CURLOPT_SHARE, connections_.get());
  }

  void SetReplyWait(std::chrono::seconds wait) {
    Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(wait.count()));
  }

  template <typename T>
  void Set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
  }

  static size_t KeepReply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    reply->assign(data, size * count);
    while (!reply->empty() && (reply->back() == '\n' || reply->back() == '\r')) reply->pop_back();
    return size * count;
  }

  void Prepare(const std::string& url_path) {
    curl_easy_reset(easy_);
    upload_size_.reset();
    errors_[0] = '\0';
    last_reply_.clear();
    const std::string url = base_url_ + url_path;
    Set(CURLOPT_URL, url.c_str());
    Set(CURLOPT_PROTOCOLS_STR, Scheme().c_str());
    Set(CURLOPT_USERNAME, user_.c_str());
    Set(CURLOPT_PASSWORD, password_.c_str());
    Set(CURLOPT_ERRORBUFFER, errors_);
    Set(CURLOPT_HEADERFUNCTION, &KeepReply);
    Set(CURLOPT_HEADERDATA, static_cast<void*>(&last_reply_));
    Set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(waits_.connect.count()));
    // Requests that move no data wait for replies as long as a command's; Upload waits longer.
    SetReplyWait(waits_.command);
    // A transfer may take as long as it needs while data moves.
    Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(waits_.stall.count()));
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_TCP_KEEPALIVE, 1L);
    Set(CURLOPT_PREREQFUNCTION, &RefuseRenewedSession);
    Set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    // Never a proxy named by the environment (ftp_proxy, all_proxy, ...): an HTTP proxy would get
    // the login in its request instead of a TLS or SSH session with the server.
    Set(CURLOPT_PROXY, "");
    Set(CURLOPT_NOPROXY, "*");
    if (Sftp()) {
      PrepareSsh();
      return;
    }
    if (Tls()) PrepareTls();
    // Names go to the server exactly as given (STOR x.part), and the directory chosen with CWD
    // stays in force between requests.
    Set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // "-": active mode on the address of the control connection.
    if (!passive_) Set(CURLOPT_FTPPORT, "-");
  }

  // Control and data connections both protected, or no session at all.
  void PrepareTls() {
    Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    Set(CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificate file alone, without libcurl's directory of certificates: only then does
    // libcurl keep the store it builds for the connections after this one. The directory adds no
    // authority the system's bundle lacks (both are made from the same list); leaving it out never
    // trusts more.
    const std::string certificates = CertificateFile(trust_);
    if (!certificates.empty()) {
      Set(CURLOPT_CAINFO, certificates.c_str());
      // A TLS library without certificate directories (Schannel) refuses the option: nothing to
      // leave out there.
      curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }

  void PrepareSsh() {
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    Set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    Set(CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    Set(CURLOPT_SSH_KNOWNHOSTS, trust_.known_hosts.string().c_str());
    Set(CURLOPT_SSH_KEYFUNCTION, &CheckHostKey);
    Set(CURLOPT_SSH_KEYDATA, static_cast<void*>(this));
  }

  static SshHostKey KeyOf(const curl_khkey& key) {
    // libcurl hands the stored key over as the file's base64 text, the server's as raw bytes.
    if (key.len == 0) return SshHostKey::FromBase64(key.key);
    return SshHostKey{std::string(key.key, key.len)};
  }

  // Decides on the server's key against known_hosts, before the password is sent. A key the file
  // does not accept is kept for the connection test's question.
  static int CheckHostKey(CURL*, const curl_khkey* known, const curl_khkey* found,
                          curl_khmatch match, void* user) {
    auto* self = static_cast<Session*>(user);
    if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
    const bool changed = match != CURLKHMATCH_MISSING;
    if (found != nullptr) {
      SshHostKeyOffer offer{self->address_.Authority(), self->address_.KnownHostsName(),
                            KeyOf(*found), std::nullopt};
      if (changed && known != nullptr) offer.stored = KeyOf(*known);
      if (self->accepted_key_ && !offer.offered.blob.empty() &&
          offer.offered.blob == self->accepted_key_->blob)
        return CURLKHSTAT_FINE;
      self->key_offer_ = std::move(offer);
    }
    self->key_refusal_ =
        changed ? ChangedHostKeyMessage(self->address_.Authority(), self->trust_.known_hosts)
                : UnknownHostKeyMessage(self->address_.Authority(), self->trust_.known_hosts);
    return CURLKHSTAT_REJECT;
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

  /// libcurl bounds FTP's waits itself, but an SFTP request waiting for the server's answer (a
  /// rename, the confirmation of a written file) has no limit there: the client applies FtpWaits
  /// itself, to the time since a byte last moved. (libssh2 gives up on its own after 60 s without
  /// an answer to one SFTP request, so that is the longest an SFTP reply is waited for.)
  class SftpWatch {
   public:
    explicit SftpWatch(Session& session) : session_(session), last_move_(Clock::now()) {}

    /// True, with the error text kept, once the request has waited longer than it may.
    bool Expired() {
      if (!error_.empty()) return true;
      const curl_off_t sent = Info(CURLINFO_SIZE_UPLOAD_T);
      const curl_off_t moved = sent + Info(CURLINFO_SIZE_DOWNLOAD_T);
      const auto now = Clock::now();
      if (moved != moved_) {
        moved_ = moved;
        last_move_ = now;
      }
      const std::chrono::seconds limit = Limit(sent);
      if (now - last_move_ < limit) return false;
      error_ = ExplainedFtpError(CURLE_OPERATION_TIMEDOUT, "Brak odpowiedzi serwera SFTP przez " +
                                                               std::to_string(limit.count()) + " s.");
      return true;
    }
    const std::string& Error() const { return error_; }

   private:
    using Clock = std::chrono::steady_clock;

    // While an upload has data to send the stall limit applies; once all is sent, the wait for its
    // confirmation; any other request moves little or nothing and gets a command's wait.
    std::chrono::seconds Limit(curl_off_t sent) const {
      const FtpWaits& waits = session_.waits_;
      if (!session_.upload_size_) return waits.command;
      return sent < *session_.upload_size_ ? waits.stall : waits.reply;
    }

    curl_off_t Info(CURLINFO what) const {
      curl_off_t value = 0;
      curl_easy_getinfo(session_.easy_, what, &value);
      return value;
    }

    Session& session_;
    curl_off_t moved_ = 0;
    Clock::time_point last_move_;
    std::string error_;
  };

  // libcurl closes an uploaded SFTP file inside one call of curl_multi_perform, waiting for the
  // server there; its progress calls are what can end that wait.
  static int WatchProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Session*>(user);
    return self->watch_ && self->watch_->Expired() ? 1 : 0;
  }

  /// Runs the prepared request to its end; returns its result.
  CURLcode Transfer() {
    Check(curl_multi_add_handle(multi_, easy_));
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi_, easy_};
    for (int running = 1;;) {
      Check(curl_multi_perform(multi_, &running));
      if (running == 0) break;
      // Leaving the loop removes the request, which drops its connection.
      if (watch_ && watch_->Expired()) return CURLE_OPERATION_TIMEDOUT;
      Check(curl_multi_poll(multi_, nullptr, 0, kPollCapMs, nullptr));
    }
    // A request that no longer runs has posted its result.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &left))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    return result;
  }

  void Perform() {
    renewed_ = false;
    key_refusal_.clear();
    std::optional<SftpWatch> watch;
    if (Sftp()) watch.emplace(*this);
    watch_ = watch ? &*watch : nullptr;
    const CURLcode code = Transfer();
    watch_ = nullptr;
    if (watch && !watch->Error().empty()) throw FtpTimeout(watch->Error());
    if (renewed_) throw std::runtime_error("Połączenie z serwerem FTP zostało przerwane");
    if (!key_refusal_.empty()) throw std::runtime_error(key_refusal_);
    if (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_FTP_ACCEPT_TIMEOUT)
      throw FtpTimeout(Message(code));
    if (code != CURLE_OK) throw std::runtime_error(Message(code));
  }

  std::string Message(CURLcode code) const {
    std::string message = ExplainedFtpError(
        code, errors_[0] != '\0' ? std::string(errors_) : curl_easy_strerror(code));
    const bool refusal = !last_reply_.empty() && (last_reply_[0] == '4' || last_reply_[0] == '5');
    if (refusal && message.find(last_reply_) == std::string::npos)
      message += " (" + last_reply_ + ")";
    return message;
  }

  FtpAddress address_;
  std::string base_url_;
  std::string user_;
  std::string password_;
  bool passive_;
  FtpWaits waits_;
  FtpTrust trust_;
  std::optional<SshHostKey> accepted_key_;
  CurlMulti own_multi_;
  CurlEasy own_easy_;
  CurlShare connections_;  // TLS sessions only
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  char errors_[CURL_ERROR_SIZE] = {};
  // The size of the file the current request uploads; none for other requests.
  std::optional<curl_off_t> upload_size_;
  // SFTP only: the limits of the request under way.
  SftpWatch* watch_ = nullptr;
  std::string last_reply_;
  int control_port_ = 0;
  bool renewed_ = false;
  std::string key_refusal_;
  std::optional<SshHostKeyOffer> key_offer_;
  // SFTP only: the login directory and the one chosen by ChangeDir, without a final "/".
  std::string home_;
  std::string current_dir_;
};

FtpClient::FtpClient(FtpWaits waits, FtpTrust trust) : waits_(waits), trust_(std::move(trust)) {}
FtpClient::~FtpClient() = default;

FtpConnectResult FtpClient::ConnectFtp(const std::string& host, const std::string& user,
                                       const std::string& password, bool passive,
                                       bool /*use_proxy*/, const std::string& /*proxy_host*/,
                                       int /*proxy_port*/, const std::string& /*proxy_user*/,
                                       const std::string& /*proxy_password*/,
                                       const std::optional<SshHostKey>& accepted_key) {
  DisconnectFtp();
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(host, user, password, passive, waits_, trust_,
                                        accepted_key, [this]() -> TlsReuse& {
                                          return RequireTlsReuse();
                                        });
    session->Login();
  } catch (const std::exception& e) {
    FtpConnectResult failed{false, e.what()};
    failed.timed_out = dynamic_cast<const FtpTimeout*>(&e) != nullptr;
    if (session) failed.host_key = session->HostKeyOffer();
    return failed;
  }
  session_ = std::move(session);
  connected_ = true;
  return {true, ""};
}

void FtpClient::DisconnectFtp() noexcept {
  session_.reset();
  connected_ = false;
}

FtpClient::TlsReuse& FtpClient::RequireTlsReuse() {
  if (!tls_reuse_) tls_reuse_ = std::make_unique<TlsReuse>();
  return *tls_reuse_;
}

FtpClient::Session& FtpClient::RequireSession() {
  if (!connected_ || !session_) throw std::runtime_error("Brak połączenia z serwerem FTP");
  return *session_;
}

void FtpClient::ChangeDir(const std::string& dir) {
  RequireCommandSafe(dir);
  if (dir.empty()) throw std::runtime_error("Pusta nazwa katalogu na serwerze FTP");
  Session& session = RequireSession();
  RunOrDisconnect(*this, [&] { session.ChangeDir(dir); });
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
  RunOrDisconnect(*this, [&] { session.Rename(from, to); });
}

}  // namespace kvx
