#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/script_server.h"
#include "support/temp_dir.h"

namespace kvx::test {

enum class FtpServerTls { kNone, kExplicit, kImplicit };

/// Faults the test FTP server produces on demand.
struct FtpServerOptions {
  /// FTP over TLS, the server requiring it on the control and the data connections.
  FtpServerTls tls = FtpServerTls::kNone;
  /// PEM with the certificate chain and its key; needed with tls.
  std::filesystem::path certificate{};
  std::string user = "kvx";
  std::string password = "tajne";
  bool refuse_login = false;
  /// Logins to refuse, numbered from 1 over the server's life.
  std::vector<int> refuse_login_at{};
  bool refuse_every_upload = false;
  /// STOR commands to refuse, numbered from 1 over the server's life.
  std::vector<int> refuse_upload_at{};
  bool refuse_rename = false;
  /// Closes the session as soon as the first bytes of an upload arrive.
  bool drop_mid_upload = false;
  /// Stops reading an upload after its first bytes, so that the client's sending stalls.
  bool stall_upload = false;
  /// Sends the reply that confirms a finished upload this long after the file is complete.
  double delay_upload_reply_seconds = 0;
  /// Serves a directory above the login directory as "/": sessions start in "/home/<user>", as on
  /// a Linux server that exposes the whole disk, instead of at the root.
  bool login_below_root = false;
  /// Commands the server receives (and logs) but never answers, as a frozen server would.
  std::vector<std::string> silent_commands{};
  /// Ends sessions idle for this long (0: the server's default of five minutes), logging "TIMEOUT".
  double idle_timeout_seconds = 0;
};

/// One command as the server received it; `path` is the remote path it names, resolved against the
/// session's directory (empty for commands without a path).
struct FtpCommand {
  std::string name;
  std::string argument;
  std::string path;
};

/// A real FTP server (pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 with an OS-chosen port,
/// serving a fresh directory. Stopped, and its directories removed, on destruction.
class FtpServer {
 public:
  explicit FtpServer(FtpServerOptions options = {});
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  int port() const;
  /// The FTP_HOST that reaches it: "127.0.0.1:port", behind "ftps://" or "ftps-implicit://" with
  /// TLS.
  std::string host() const;
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  /// The login directory as seen on the local disk.
  const std::filesystem::path& home() const { return home_; }
  /// The login directory as the server names it: "/", or "/home/<user>" below the root.
  std::string login_directory() const;

  /// Every command received so far, in order.
  std::vector<FtpCommand> Commands() const;
  /// The received commands with one of the given names, in order.
  std::vector<FtpCommand> Commands(const std::vector<std::string>& names) const;
  /// Waits (up to 30 s) until a command of that name has been logged; false if none came.
  bool WaitFor(const std::string& name) const;

 private:
  FtpServerOptions options_;
  ScopedTempDir dir_;
  std::filesystem::path home_;
  std::unique_ptr<ScriptServer> server_;
};

}  // namespace kvx::test
