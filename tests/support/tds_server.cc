/*
 * Runs a TDS server on loopback for tests. The constructor binds an OS-chosen port and starts an
 * acceptor thread, which gives each accepted socket its own thread running a Session. A Session
 * reads packets into whole messages and answers PRELOGIN and LOGIN7. It turns SQL batches and RPCs
 * into TdsRequest records, which FindHandler matches against the handlers registered through
 * TdsDatabase: first the login database's, then those for all databases. Replies are written token
 * by token and sent in batches of packets; between batches the Session checks for an attention,
 * which cancels the reply. One mutex, owned by Impl and shared by every TdsDatabase, guards the
 * handler lists, the recorded logins and requests, and the connection list.
 */
#include "support/tds_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/tds_protocol.h"

namespace kvx::test {
namespace {

// Caps the payload of one incoming message at 256 MiB, counted as packets arrive, so that a bad
// length chain cannot grow the buffer without bound.
constexpr std::size_t kMaxMessage = 256u * 1024 * 1024;
// Largest FOR XML row in UTF-16 units, as the header describes for ForXmlResult.
constexpr std::size_t kForXmlRowUnits = 2033;
// Full packets a long reply collects before it sends them at once.
constexpr std::size_t kPumpPackets = 16;

// The cast to unsigned char keeps bytes above 0x7F out of toupper's undefined range; in the
// default C locale only ASCII letters change.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "[dbo].[Name]", "dbo.Name" and "name" are one procedure.
std::string ProcedureKey(std::string_view name) {
  // Brackets are dropped first, so that a dot inside them still counts as the schema separator.
  // Example: "[dbo].[Name]" becomes "dbo.Name", then "Name", then "NAME".
  std::string plain;
  for (const char c : name) {
    if (c != '[' && c != ']') plain += c;
  }
  if (const auto dot = plain.rfind('.'); dot != std::string::npos) plain.erase(0, dot + 1);
  return UpperAscii(plain);
}

// The test registration empties TDSVER, TDSPORT and TDSHOST so that a developer's settings stay
// out, but FreeTDS takes an empty TDSPORT for port 0 and then reaches no server: drop the empty ones
// before any test starts a thread or connects.
[[maybe_unused]] const bool kEmptyFreeTdsVariablesRemoved = [] {
  for (const char* name : {"TDSVER", "TDSPORT", "TDSHOST"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value == '\0') ::unsetenv(name);
  }
  return true;
}();

struct ConnectionClosed : std::runtime_error {
  ConnectionClosed() : std::runtime_error("connection closed") {}
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TdsDatabase::Entry {
  std::string procedure;  // key; empty for statement handlers
  // Left empty for procedure entries; FindHandler checks that the procedure key is empty before
  // calling it.
  std::function<bool(const std::string&)> match;
  TdsHandler handler;
};

TdsDatabase& TdsDatabase::OnProcedure(std::string name, TdsHandler handler) {
  std::lock_guard lock(mutex_);
  // The name is normalised once here, so that each lookup compares with a plain string comparison.
  entries_.push_back(std::make_shared<Entry>(Entry{ProcedureKey(name), {}, std::move(handler)}));
  return *this;
}

TdsDatabase& TdsDatabase::OnStatement(std::function<bool(const std::string&)> match,
                                      TdsHandler handler) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::make_shared<Entry>(Entry{{}, std::move(match), std::move(handler)}));
  return *this;
}

TdsDatabase& TdsDatabase::OnStatementContaining(std::string substring, TdsHandler handler) {
  return OnStatement(
      [needle = UpperAscii(substring)](const std::string& text) {
        return UpperAscii(text).find(needle) != std::string::npos;
      },
      std::move(handler));
}

std::string UnknownProcedureMessage(std::string_view name) {
  return "Could not find stored procedure '" + std::string(name) + "'.";
}

TdsResultSet ForXmlResult(std::string_view utf8_document) {
  // The document is converted once and shared with the generator, which hands it over whole and
  // reports that no more follows. An empty document therefore yields no rows.
  auto document = std::make_shared<std::u16string>(tds::Utf8ToUtf16(utf8_document));
  return ForXmlResultUtf16([document](std::u16string& piece) {
    piece.append(*document);
    return false;
  });
}

TdsResultSet ForXmlResult(std::function<bool(std::string& piece)> next_piece) {
  // A character split between pieces waits in `held` for the rest of its bytes.
  auto held = std::make_shared<std::string>();
  return ForXmlResultUtf16([next_piece = std::move(next_piece), held](std::u16string& piece) {
    const bool more = next_piece(*held);
    // While more pieces follow, only the whole characters are converted and the split tail stays
    // in held. On the final piece the whole of held is converted.
    const std::size_t whole = more ? tds::WholeUtf8Length(*held) : held->size();
    piece += tds::Utf8ToUtf16(std::string_view(*held).substr(0, whole));
    held->erase(0, whole);
    return more;
  });
}

TdsResultSet ForXmlResultUtf16(std::function<bool(std::u16string& piece)> next_piece) {
  TdsResultSet result;
  result.columns = {TdsColumn{kForXmlColumn, TdsType::kNText, 0}};
  // Holds the unsent UTF-16 text and the offset of its first unsent unit. Rows are views into
  // pending, which is why a view lasts only until the next call.
  struct Cutter {
    std::function<bool(std::u16string&)> next;
    std::u16string pending;
    std::size_t start = 0;
    bool more = true;
  };
  auto cutter = std::make_shared<Cutter>(Cutter{std::move(next_piece), {}, 0, true});
  result.next_text_row = [cutter](std::u16string_view& row) {
    Cutter& c = *cutter;
    for (;;) {
      const std::u16string_view rest = std::u16string_view(c.pending).substr(c.start);
      // Wait for the unit after a full row unless the document is complete.
      if (rest.size() > kForXmlRowUnits || (!c.more && !rest.empty())) {
        std::size_t units = std::min(rest.size(), kForXmlRowUnits);
        // A surrogate pair is never split between rows.
        if (units < rest.size() && rest[units - 1] >= 0xD800 && rest[units - 1] <= 0xDBFF) --units;
        row = rest.substr(0, units);
        c.start += units;
        return true;
      }
      if (!c.more) return false;
      // The consumed prefix is dropped only just before refilling, so the view returned last stays
      // valid until this call.
      c.pending.erase(0, c.start);
      c.start = 0;
      c.more = c.next(c.pending);
    }
  };
  return result;
}

// ---------------------------------------------------------------------------------------------

struct TdsServer::Impl {
  // Mutable so that the const readers can lock it. It is declared before `all`, which takes a
  // reference to it, so it is constructed first.
  mutable std::mutex mutex;
  int listen_fd = -1;
  // Pipe whose write end the destructor uses to wake AcceptLoop from poll.
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::thread acceptor;
  // Keyed by UpperAscii of the name, so that lookups from logins ignore letter case.
  std::map<std::string, std::unique_ptr<TdsDatabase>> databases;  // by upper-case name
  std::unique_ptr<TdsDatabase> all{new TdsDatabase(mutex)};
  std::vector<TdsLogin> logins;
  std::vector<TdsRequest> requests;
  // Kept in a std::list so that the element each thread refers to stays at one address while
  // others are added or spliced out.
  struct Connection {
    int fd = -1;
    std::thread thread;
    // Set by the connection thread after Serve returns; ReapFinished then joins it and closes the
    // socket.
    std::atomic<bool> finished{false};
  };
  std::list<Connection> connections;
  int next_id = 0;

  void AcceptLoop();
  void ReapFinished();
  void Serve(int fd, int id);
  bool DatabaseExists(const std::string& name) const;
  std::optional<TdsHandler> FindHandler(const TdsRequest& request);
};

namespace {

// One client connection: framing, login and the replies.
class Session {
 public:
  Session(TdsServer::Impl& server, int fd, int id) : server_(server), fd_(fd), id_(id) {}
  void Run();

 private:
  class Reply;

  bool ReadMessage(std::uint8_t& type, std::string& payload);
  void ReadExact(char* data, std::size_t n);
  /// Sends payload in packets of the session's size; last marks the final one as the message's end.
  void SendPackets(std::string_view payload, bool last);
  void SendMessage(const std::string& payload);
  void HandleLogin(const std::string& payload);
  void HandleRequest(TdsRequest request, bool rpc);
  bool WaitOut(std::chrono::milliseconds delay);
  void SendReply(const TdsRequest& request, const TdsReply& reply, bool rpc);
  void SendAttentionDone(tds::Writer& w);

  TdsServer::Impl& server_;
  int fd_;
  int id_;
  // Used for writers until LOGIN7 sets the acknowledged version.
  std::uint32_t version_ = tds::k74;
  // Stays 4096 unless LOGIN7 asks for a size from 512 to 32767.
  std::uint32_t packet_size_ = 4096;
  std::uint8_t packet_id_ = 1;
  bool closed_ = false;
  TdsLogin login_;
  std::string framed_;  // packets on their way out, reused
};

void Session::ReadExact(char* data, std::size_t n) {
  while (n > 0) {
    // Loops until n bytes arrive. A peer close or any error other than EINTR ends the session
    // through ConnectionClosed.
    const ssize_t got = ::recv(fd_, data, n, 0);
    if (got == 0) throw ConnectionClosed();
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ConnectionClosed();
    }
    data += got;
    n -= static_cast<std::size_t>(got);
  }
}

bool Session::ReadMessage(std::uint8_t& type, std::string& payload) {
  payload.clear();
  for (bool first = true;; first = false) {
    char header[8];
    try {
      // A close before the first header of a message is the normal end of a session (false); a
      // close in the middle of a message is rethrown.
      ReadExact(header, 8);
    } catch (const ConnectionClosed&) {
      if (first) return false;
      throw;
    }
    if (first) type = static_cast<std::uint8_t>(header[0]);
    // Length is the big-endian total of the packet, header included. Example: bytes 0x10 0x00 give
    // 4096, so 4088 payload bytes follow.
    const std::size_t length = (static_cast<unsigned char>(header[2]) << 8) |
                               static_cast<unsigned char>(header[3]);
    if (length < 8) throw tds::ProtocolError("bad packet length");
    const std::size_t at = payload.size();
    if (at + length > kMaxMessage) throw tds::ProtocolError("message too long");
    payload.resize(at + length - 8);
    ReadExact(payload.data() + at, length - 8);
    // Bit 0 of the status byte marks the last packet of the message; until then the payloads are
    // concatenated.
    if (header[1] & 0x01) return true;
  }
}

void Session::SendPackets(std::string_view payload, bool last) {
  // Example: with packet_size_ 4096, a payload of 10000 bytes goes out as 4088, 4088 and 1824
  // bytes. Only the last of them carries the end bit, and only when last is true.
  const std::size_t max = packet_size_ - 8;
  framed_.clear();
  std::size_t at = 0;
  // A do-loop, so that an empty payload still sends one header-only packet.
  do {
    const std::size_t n = std::min(max, payload.size() - at);
    const std::size_t length = n + 8;
    const bool end = last && at + n == payload.size();
    const char header[8] = {static_cast<char>(tds::kReply), static_cast<char>(end ? 0x01 : 0x00),
                            static_cast<char>(length >> 8),  static_cast<char>(length & 0xFF),
                            static_cast<char>(id_ >> 8),     static_cast<char>(id_ & 0xFF),
                            static_cast<char>(packet_id_++), '\0'};
    framed_.append(header, sizeof header);
    framed_.append(payload.substr(at, n));
    at += n;
  } while (at < payload.size());
  std::size_t sent = 0;
  while (sent < framed_.size()) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error here, instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd_, framed_.data() + sent, framed_.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ConnectionClosed();
    }
    sent += static_cast<std::size_t>(n);
  }
}

void Session::SendMessage(const std::string& payload) { SendPackets(payload, true); }

// A reply sent in packets as tokens are written, watching for an attention in between so that a
// cancelled or closed cursor stops a long reply.
class Session::Reply {
 public:
  explicit Reply(Session& session) : session_(session), w_(session.version_) {}
  tds::Writer& w() { return w_; }
  bool attention() const { return attention_; }

  /// Sends the full packets once a batch of them is written (one send for many packets keeps the
  /// stand-in cheap); afterwards attention() tells whether the client cancelled.
  void Pump() {
    const std::size_t max = session_.packet_size_ - 8;
    std::string& b = w_.buffer();
    // Below 17 packets' worth (16 × 4088 = 65408 bytes with 4096-byte packets) nothing is sent.
    // After an attention the rest only accumulates for Finish.
    if (b.size() <= kPumpPackets * max || attention_) return;
    // The rest, never empty, goes with the end of the message.
    const std::size_t full = (b.size() - 1) / max * max;
    session_.SendPackets(std::string_view(b).substr(0, full), false);
    b.erase(0, full);
    CheckAttention();
  }
  void Finish() {
    // The DONE with the attention flag follows whatever was already written, so the client sees
    // its cancel acknowledged at the end of the message.
    if (attention_) tds::WriteDone(w_, tds::kDone, tds::kDoneAttention, 0);
    session_.SendMessage(w_.buffer());
    w_.buffer().clear();
  }
  /// Sends what was written without ending the message and hangs up.
  void Drop() {
    if (!w_.buffer().empty()) session_.SendPackets(w_.buffer(), false);
    ::shutdown(session_.fd_, SHUT_RDWR);
    // Makes Run stop reading and lets SendReply return without writing more.
    session_.closed_ = true;
  }

 private:
  void CheckAttention() {
    pollfd p{session_.fd_, POLLIN, 0};
    // Zero timeout: returns at once unless bytes are already waiting. Once something is waiting,
    // ReadMessage blocks until that whole message has arrived.
    if (::poll(&p, 1, 0) <= 0) return;
    std::uint8_t type = 0;
    std::string payload;
    if (!session_.ReadMessage(type, payload)) throw ConnectionClosed();
    // During a reply only an attention may arrive; anything else aborts the session.
    if (type != tds::kAttention) throw tds::ProtocolError("request during a reply");
    attention_ = true;
  }

  Session& session_;
  tds::Writer w_;
  bool attention_ = false;
};

void Session::Run() {
  std::uint8_t type = 0;
  std::string payload;
  // closed_ stops the loop after a refused login or a dropped reply, even though the socket might
  // still yield bytes.
  while (!closed_ && ReadMessage(type, payload)) {
    switch (type) {
      case tds::kPrelogin:
        // The reply is the same whatever the client asked; only its encryption byte is recorded,
        // and it is attached to the next login recorded.
        login_.prelogin_encryption = tds::PreloginEncryption(payload);
        SendMessage(tds::PreloginReply());
        break;
      case tds::kLogin7:
        HandleLogin(payload);
        break;
      case tds::kSqlBatch: {
        TdsRequest request;
        request.kind = TdsRequest::Kind::kBatch;
        request.text = tds::ParseSqlBatch(payload, version_);
        HandleRequest(std::move(request), false);
        break;
      }
      case tds::kRpc: {
        tds::Rpc rpc = tds::ParseRpc(payload, version_);
        TdsRequest request;
        // sp_executesql carries the statement as its first parameter. The first two parameters
        // (statement and parameter list) are removed, leaving only the values; with a single
        // parameter only that one is removed.
        if (ProcedureKey(rpc.name) == "SP_EXECUTESQL" && !rpc.params.empty()) {
          request.kind = TdsRequest::Kind::kExecuteSql;
          // A non-string first parameter leaves text empty.
          if (const auto* text = std::get_if<std::string>(&rpc.params[0].value)) request.text = *text;
          rpc.params.erase(rpc.params.begin(),
                           rpc.params.begin() + std::min<std::size_t>(2, rpc.params.size()));
        } else {
          request.kind = TdsRequest::Kind::kProcedure;
          request.procedure = rpc.name;
        }
        request.params = std::move(rpc.params);
        HandleRequest(std::move(request), true);
        break;
      }
      case tds::kAttention: {
        // An attention outside a reply still gets its DONE with the attention flag, which is what
        // the client waits for after cancelling.
        tds::Writer w(version_);
        tds::WriteDone(w, tds::kDone, tds::kDoneAttention, 0);
        SendMessage(w.buffer());
        break;
      }
      case tds::kTransactionManager: {
        tds::Writer w(version_);
        tds::WriteDone(w, tds::kDone, tds::kDoneFinal, 0);
        SendMessage(w.buffer());
        break;
      }
      default:
        throw tds::ProtocolError("unexpected packet type " + std::to_string(type));
    }
  }
}

void Session::HandleLogin(const std::string& payload) {
  const tds::Login7 parsed = tds::ParseLogin7(payload);
  version_ = tds::AcknowledgedVersion(parsed.tds_version);
  // Sizes outside 512 to 32767, including 0, keep the current 4096.
  if (parsed.packet_size >= 512 && parsed.packet_size <= 32767) packet_size_ = parsed.packet_size;
  login_.connection = id_;
  login_.user = parsed.user;
  login_.password = parsed.password;
  // A login without a database goes to "master" and is accepted even though "master" need not have
  // been added.
  login_.database = parsed.database.empty() ? "master" : parsed.database;
  login_.application = parsed.application;
  login_.host = parsed.host;
  login_.tds_version = parsed.tds_version;
  login_.packet_size = parsed.packet_size;
  login_.accepted = parsed.database.empty() || server_.DatabaseExists(parsed.database);
  {
    // Every login is recorded, refused ones included, before the reply is sent.
    std::lock_guard lock(server_.mutex);
    server_.logins.push_back(login_);
  }
  tds::Writer w(version_);
  if (login_.accepted) {
    tds::WriteLoginAccepted(w, login_.database, packet_size_);
    SendMessage(w.buffer());
    return;
  }
  // A refused login gets 4060 then 18456 and a DONE with the error flag, after which the socket is
  // shut down and Run stops.
  tds::WriteError(w, TdsError{4060, 1, 11,
                              "Cannot open database \"" + parsed.database +
                                  "\" requested by the login. The login failed.",
                              ""});
  tds::WriteError(w, TdsError{18456, 1, 14, "Login failed for user '" + parsed.user + "'.", ""});
  tds::WriteDone(w, tds::kDone, tds::kDoneError, 0);
  SendMessage(w.buffer());
  ::shutdown(fd_, SHUT_RDWR);
  closed_ = true;
}

void Session::HandleRequest(TdsRequest request, bool rpc) {
  // This also catches a request on a connection whose login was refused, since accepted stays
  // false.
  if (!login_.accepted) throw tds::ProtocolError("request before login");
  request.connection = id_;
  request.database = login_.database;
  request.user = login_.user;
  request.application = login_.application;
  {
    // The request is recorded before its handler runs, so a test can see it even if the handler
    // fails or the reply is dropped.
    std::lock_guard lock(server_.mutex);
    server_.requests.push_back(request);
  }
  TdsReply reply;
  if (auto handler = server_.FindHandler(request)) {
    try {
      reply = (*handler)(request);
    } catch (const std::exception& e) {
      reply = TdsReply{};
      reply.errors.push_back(TdsError{50000, 1, 16, std::string("stand-in handler failed: ") + e.what(), ""});
    }
  } else if (request.kind == TdsRequest::Kind::kProcedure) {
    reply.errors.push_back(TdsError{2812, 62, 16, UnknownProcedureMessage(request.procedure), ""});
  }
  if (reply.delay.count() > 0 && !WaitOut(reply.delay)) return;
  SendReply(request, reply, rpc);
}

// Sleeps through a delay unless the client cancels (answered at once) or hangs up. Returns true
// when the reply should still be sent.
bool Session::WaitOut(std::chrono::milliseconds delay) {
  const auto end = std::chrono::steady_clock::now() + delay;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Any time left after a poll that timed out or was interrupted loops back here, and an expired
    // delay lets the reply go.
    if (left.count() <= 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t type = 0;
    std::string payload;
    // A hang-up during the pause sets closed_, so that Run ends without sending.
    if (!ReadMessage(type, payload)) {
      closed_ = true;
      return false;
    }
    if (type != tds::kAttention) throw tds::ProtocolError("request during a reply");
    tds::Writer w(version_);
    tds::WriteDone(w, tds::kDone, tds::kDoneAttention, 0);
    // A cancel is answered with the attention DONE, and the delayed reply is never sent.
    SendMessage(w.buffer());
    return false;
  }
}

void Session::SendReply(const TdsRequest& request, const TdsReply& reply, bool rpc) {
  Reply out(*this);
  tds::Writer& w = out.w();
  std::uint64_t rows_sent = 0;
  // Class 11 and above marks the reply failed; lower classes are informational.
  const bool failed = std::any_of(reply.errors.begin(), reply.errors.end(),
                                  [](const TdsError& e) { return e.cls > 10; });
  for (std::size_t i = 0; i < reply.results.size(); ++i) {
    const TdsResultSet& set = reply.results[i];
    // Each result set gets its own COLMETADATA, rows and DONE (DONEINPROC for RPCs).
    tds::WriteColumnMetadata(w, set.columns);
    std::uint64_t rows = 0;
    // Writes one row; false when the reply ends with it (dropped or cancelled).
    auto send_row = [&](const auto& write_row) {
      // The limit counts rows over all result sets and is checked before a row is written. A limit
      // equal to the total number of rows therefore lets the whole reply finish.
      if (reply.drop_after_rows && rows_sent >= *reply.drop_after_rows) {
        out.Drop();
        return false;
      }
      write_row();
      ++rows, ++rows_sent;
      // Pump may read an attention, which then ends the row loop after this row.
      out.Pump();
      return !out.attention();
    };
    bool going = true;
    if (set.next_text_row) {
      std::u16string_view text;
      while (going && set.next_text_row(text)) {
        going = send_row([&] { tds::WriteNTextRow(w, text); });
      }
    } else if (set.next_row) {
      std::vector<TdsValue> row;
      while (going && set.next_row(row)) {
        going = send_row([&] { tds::WriteRow(w, set.columns, row); });
      }
    } else {
      for (const auto& row : set.rows) {
        if (!(going = send_row([&] { tds::WriteRow(w, set.columns, row); }))) break;
      }
    }
    // Drop already sent what was written and shut the socket down; nothing more may be written.
    if (closed_) return;
    if (out.attention()) return out.Finish();
    // Only a batch without errors ends on a result's DONE. Otherwise the flag for more results is
    // set, because messages or a final DONE follow.
    const bool last = !rpc && i + 1 == reply.results.size() && reply.errors.empty();
    tds::WriteDone(w, rpc ? tds::kDoneInProc : tds::kDone,
                   static_cast<std::uint16_t>((last ? 0 : tds::kDoneMore) | tds::kDoneCount), rows);
    if (last) return out.Finish();
  }
  // With no result sets the row limit can only be reached when it is 0; the connection is then
  // dropped before any message is sent.
  if (reply.drop_after_rows && rows_sent >= *reply.drop_after_rows && reply.results.empty()) {
    return out.Drop();
  }
  for (TdsError error : reply.errors) {
    // Errors of a procedure call without a procedure name take the called name, as SQL Server
    // reports it.
    if (error.procedure.empty() && request.kind == TdsRequest::Kind::kProcedure) {
      error.procedure = request.procedure;
    }
    tds::WriteError(w, error);
  }
  const std::uint16_t status = static_cast<std::uint16_t>(
      (failed ? tds::kDoneError : 0) | (reply.row_count ? tds::kDoneCount : 0));
  if (!rpc) {
    tds::WriteDone(w, tds::kDone, status, reply.row_count.value_or(0));
    return out.Finish();
  }
  // An unknown procedure (2812 with no results) gets no RETURNSTATUS or RETURNVALUE, only the
  // error and DONEPROC.
  const bool unknown = request.kind == TdsRequest::Kind::kProcedure && failed &&
                       reply.errors.front().number == 2812 && reply.results.empty();
  if (!unknown) {
    tds::WriteReturnStatus(w, reply.return_status);
    // One RETURNVALUE per output parameter, in order; those the handler left out keep their input.
    std::size_t next_output = 0;
    for (std::size_t p = 0; p < request.params.size(); ++p) {
      const TdsParam& param = request.params[p];
      if (!param.output) continue;
      TdsOutput output;
      // Handler outputs pair with the output parameters by position, not by name.
      if (next_output < reply.outputs.size()) {
        output = reply.outputs[next_output];
      } else {
        // Echoes the input: the parameter's type byte picks the TdsType (0x26 is INT), and any
        // other byte falls back to kNVarChar.
        output.name = param.name;
        output.value = param.value;
        output.type = param.type == 0x26   ? TdsType::kInt
                      : param.type == 0x68 ? TdsType::kBit
                      : (param.type == 0x6F || param.type == 0x2A) ? TdsType::kDateTime
                                                                     : TdsType::kNVarChar;
      }
      ++next_output;
      // The ordinal is the parameter's 1-based position among all parameters of the call, inputs
      // included.
      tds::WriteReturnValue(w, static_cast<std::uint16_t>(p + 1), output);
    }
  }
  // Every RPC reply ends with DONEPROC carrying the error flag and the row count.
  tds::WriteDone(w, tds::kDoneProc, status, reply.row_count.value_or(0));
  out.Finish();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TdsServer::Impl::AcceptLoop() {
  for (;;) {
    // Waiting on the wake pipe as well lets the destructor end this otherwise endless poll.
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any wake byte or pipe event ends the loop, even if a connection is also pending.
    if (fds[1].revents != 0) return;
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Finished threads are joined as new connections arrive, so the list does not keep every past
    // connection.
    ReapFinished();
    std::lock_guard lock(mutex);
    auto& c = connections.emplace_back();
    c.fd = fd;
    const int id = ++next_id;
    // The thread refers to its own list element through c, which stays valid because elements are
    // only spliced out after finished is set.
    c.thread = std::thread([this, &c, id] {
      Serve(c.fd, id);
      c.finished = true;
    });
  }
}

void TdsServer::Impl::ReapFinished() {
  std::list<Connection> done;
  {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      auto next = std::next(it);
      // Finished connections are moved out under the lock; the joins and closes run after it is
      // released, so the session threads that lock the mutex are not held up.
      if (it->finished) done.splice(done.end(), connections, it);
      it = next;
    }
  }
  for (auto& c : done) {
    c.thread.join();
    ::close(c.fd);
  }
}

void TdsServer::Impl::Serve(int fd, int id) {
  try {
    // Run returns when the client closes between messages or the session sets closed_.
    Session(*this, fd, id).Run();
  } catch (const ConnectionClosed&) {
  } catch (const std::exception& e) {
    std::cerr << "TDS stand-in, connection " << id << ": " << e.what() << "\n";
  }
  ::shutdown(fd, SHUT_RDWR);
}

bool TdsServer::Impl::DatabaseExists(const std::string& name) const {
  std::lock_guard lock(mutex);
  // The server mutex is taken here, so callers must not hold it.
  return databases.count(UpperAscii(name)) > 0;
}

std::optional<TdsHandler> TdsServer::Impl::FindHandler(const TdsRequest& request) {
  std::vector<std::shared_ptr<TdsDatabase::Entry>> candidates;
  {
    std::lock_guard lock(mutex);
    if (auto it = databases.find(UpperAscii(request.database)); it != databases.end()) {
      // Copies the shared pointers under the lock. Handlers then run without it and stay alive
      // even if more are registered meanwhile.
      candidates = it->second->entries_;
    }
    // The login database's entries come first, so they win over those added for all databases.
    candidates.insert(candidates.end(), all->entries_.begin(), all->entries_.end());
  }
  const bool procedure = request.kind == TdsRequest::Kind::kProcedure;
  const std::string key = procedure ? ProcedureKey(request.procedure) : std::string();
  for (const auto& e : candidates) {
    // Procedure calls match only procedure entries by key; batches and sp_executesql statements
    // match only statement entries, in order of registration.
    if (procedure ? e->procedure == key : (e->procedure.empty() && e->match(request.text))) {
      return e->handler;
    }
  }
  return std::nullopt;
}

TdsServer::TdsServer() : impl_(std::make_unique<Impl>()) {
  int pipe_fds[2];
  // The pipe only carries the destructor's wake byte to AcceptLoop.
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  impl_->wake_read = pipe_fds[0];
  impl_->wake_write = pipe_fds[1];
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the OS choose a free port; getsockname then reads which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (impl_->listen_fd < 0 ||
      ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is read before the close calls below can change it.
    const std::string reason = std::strerror(errno);
    if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("TDS stand-in cannot listen: " + reason);
  }
  impl_->port = ntohs(address.sin_port);
  // Started last, when every descriptor it polls is valid.
  impl_->acceptor = std::thread([this] { impl_->AcceptLoop(); });
}

TdsServer::~TdsServer() {
  const char wake = 1;
  [[maybe_unused]] const auto n = ::write(impl_->wake_write, &wake, 1);
  // Joining the acceptor first means no connection can be added while the rest are shut down.
  impl_->acceptor.join();
  ::close(impl_->listen_fd);
  {
    std::lock_guard lock(impl_->mutex);
    // shutdown makes blocked recv calls in the session threads return, so the joins below finish.
    for (auto& c : impl_->connections) ::shutdown(c.fd, SHUT_RDWR);
  }
  for (auto& c : impl_->connections) {
    c.thread.join();
    ::close(c.fd);
  }
  ::close(impl_->wake_read);
  ::close(impl_->wake_write);
}

std::uint16_t TdsServer::port() const noexcept { return impl_->port; }

std::string TdsServer::DataSource() const { return "127.0.0.1," + std::to_string(impl_->port); }

TdsDatabase& TdsServer::AddDatabase(const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  // A second add of the same name, in any letter case, returns the existing database with its
  // handlers.
  auto& slot = impl_->databases[UpperAscii(name)];
  // Each database shares the server's mutex, so registration is serialised with lookups and
  // recording.
  if (!slot) slot.reset(new TdsDatabase(impl_->mutex));
  return *slot;
}

TdsDatabase& TdsServer::AllDatabases() { return *impl_->all; }

std::vector<TdsLogin> TdsServer::Logins() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logins;
}

std::vector<TdsRequest> TdsServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<TdsRequest> TdsServer::CallsOf(std::string_view procedure) const {
  const std::string key = ProcedureKey(procedure);
  std::vector<TdsRequest> calls;
  // Filters a copy taken under the lock, so the lock is not held while names are normalised.
  for (auto& r : Requests()) {
    if (r.kind == TdsRequest::Kind::kProcedure && ProcedureKey(r.procedure) == key) {
      calls.push_back(std::move(r));
    }
  }
  return calls;
}

void TdsServer::ClearRecords() {
  std::lock_guard lock(impl_->mutex);
  // Only the records are cleared; databases, handlers and connections stay.
  impl_->logins.clear();
  impl_->requests.clear();
}

int TdsServer::OpenConnections() const {
  std::lock_guard lock(impl_->mutex);
  // Connections whose thread has finished but that have not been reaped yet are not counted.
  return static_cast<int>(std::count_if(impl_->connections.begin(), impl_->connections.end(),
                                        [](const Impl::Connection& c) { return !c.finished; }));
}

}  // namespace kvx::test
