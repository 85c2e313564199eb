#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "export/ssh_host_key.h"

namespace kvx {

struct FtpConnectResult {
  bool connected = false;
  std::string error;
  /// The server did not answer in time (as opposed to refusing).
  bool timed_out = false;
  /// The SSH server's key when known_hosts refused it (a new server, or a changed key): what the
  /// connection test asks the user about.
  std::optional<SshHostKeyOffer> host_key;
};

/// How long the client waits for the server; whole seconds, all above zero.
struct FtpWaits {
  /// For any one reply. Long, since a server may take minutes to confirm a large upload, and an
  /// upload the server has but did not confirm in time would count as failed.
  std::chrono::seconds reply = std::chrono::minutes(15);
  /// A transfer that moves next to no data (under one byte a second) for this long is abandoned,
  /// so that a dead server cannot hold a scheduled run forever.
  std::chrono::seconds stall = std::chrono::minutes(5);
  /// For the reply to a command that moves no data (CWD, RNFR, RNTO, QUIT, the login's own): a
  /// working server answers those at once, so one that does not is taken as gone.
  std::chrono::seconds command = std::chrono::minutes(2);
  /// For the connection: TCP, the greeting, the TLS or SSH handshake and the login.
  std::chrono::seconds connect = std::chrono::seconds(10);
};

/// A failure because the server stopped answering or moving data within the client's waits, not
/// because it refused.
class FtpTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What the client trusts on the secure transports.
struct FtpTrust {
  /// Certificate authorities (PEM) for FTPS. Empty, as in production: the system's trust store.
  std::filesystem::path ca_file;
  /// The SSH servers' keys, in OpenSSH's known_hosts format; SFTP refuses every server without it.
  std::filesystem::path known_hosts;
};

/// The program's one FTP client (owned by the main data module, reused for every connection).
///
/// Host: FTP_HOST as ParseFtpAddress reads it; its form chooses plain FTP, FTP over TLS (explicit
/// or implicit) or SFTP. The secure forms never fall back to clear text: a server that cannot
/// secure the session, a certificate that does not verify or an SSH key that is not the known one
/// fails the connection. Active mode over TLS needs libcurl 8.0 or later (older ones leave the
/// actively opened data connection unencrypted) and is refused before connecting otherwise.
/// Connecting logs in at once, so wrong credentials fail in ConnectFtp.
/// Transfers are binary; the client waits as FtpWaits says, on every transport (the connection
/// time-out, 10 s, also covers the greeting, the TLS or SSH handshake and the login).
///
/// Remote names are taken as given: relative ones from the current directory (the login directory,
/// or the one set by ChangeDir), "/..." from the server's root. SFTP has no current directory on
/// the server, so the client keeps it and sends whole paths. A name with a
/// control character is refused before anything is sent, since CR or LF would start a new command.
///
/// Errors carry libcurl's message, after a Polish sentence for the common failures
/// (ExplainedFtpError), followed by the server's refusal, e.g. "Serwer odrzucił logowanie
/// (sprawdź użytkownika i hasło). Access denied: 530 (530 Authentication failed.)".
class FtpClient {
 public:
  explicit FtpClient(FtpWaits waits = {}, FtpTrust trust = {});
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  /// Drops any previous connection, then connects and logs in. Never throws.
  /// The proxy arguments are accepted for the location editor's connection test and ignored: the
  /// client always connects directly, as the export run does, also when the environment names a
  /// proxy.
  /// An SSH server is accepted only with a key known_hosts holds for it, or with accepted_key: the
  /// key the user has just accepted in the connection test, taken only when the server offers
  /// exactly it. The client never writes known_hosts.
  FtpConnectResult ConnectFtp(const std::string& host, const std::string& user,
                              const std::string& password, bool passive, bool use_proxy,
                              const std::string& proxy_host, int proxy_port,
                              const std::string& proxy_user, const std::string& proxy_password,
                              const std::optional<SshHostKey>& accepted_key = std::nullopt);
  /// Ends the session (QUIT) when there is one. Never throws.
  void DisconnectFtp() noexcept;
  bool Connected() const { return connected_; }
  const FtpWaits& Waits() const { return waits_; }
  const FtpTrust& Trust() const { return trust_; }

  /// The operations below need a connection and throw std::runtime_error on any failure (FtpTimeout
  /// when the server did not answer in time). A failure
  /// ends the session (Connected() turns false). An operation that found the session lost since
  /// ConnectFtp fails as well: libcurl ran it on a new connection, which starts again in the login
  /// directory rather than the one chosen by ChangeDir.
  void ChangeDir(const std::string& dir);
  /// Stores the local file under the remote name, replacing a remote file of that name.
  void Upload(const std::filesystem::path& local, const std::string& remote);
  void Rename(const std::string& from, const std::string& to);

 private:
  class Session;
  struct TlsReuse;
  Session& RequireSession();
  TlsReuse& RequireTlsReuse();

  FtpWaits waits_;
  FtpTrust trust_;
  std::unique_ptr<TlsReuse> tls_reuse_;
  std::unique_ptr<Session> session_;
  bool connected_ = false;
};

}  // namespace kvx
