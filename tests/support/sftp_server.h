#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/script_server.h"
#include "support/temp_dir.h"

namespace kvx::test {

struct SftpServerOptions {
  std::string user = "kvx";
  std::string password = "tajne";
  /// The host key (PEM); made, and kept there, when the file does not exist. Empty: a new key.
  std::filesystem::path host_key{};
  bool refuse_upload = false;
  bool refuse_rename = false;
  /// Requests received (and logged) but never answered, as by a frozen server: "WRITE" (every write
  /// of a file after its first), "CLOSE" (of a file written to), "RENAME".
  std::vector<std::string> silent_requests{};
};

/// One operation as the server received it, with the whole paths it names.
struct SftpOperation {
  std::string name;  ///< AUTH (a password tried), OPEN, LIST, STAT, RENAME, REMOVE
  std::vector<std::string> paths;
};

/// A real SFTP server (paramiko, tests/support/sftp_server.py) on 127.0.0.1 with an OS-chosen
/// port. Sessions start in "/home/<user>" below the served root. Stopped, and its directories
/// removed, on destruction.
class SftpServer {
 public:
  explicit SftpServer(SftpServerOptions options = {});
  ~SftpServer();
  SftpServer(const SftpServer&) = delete;
  SftpServer& operator=(const SftpServer&) = delete;

  int port() const { return server_->port(); }
  /// "sftp://127.0.0.1:port", the FTP_HOST that reaches it.
  std::string host() const;
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  /// The login directory on the local disk, and as the server names it.
  const std::filesystem::path& home() const { return home_; }
  std::string login_directory() const { return "/home/" + options_.user; }
  /// The line a known_hosts file holds for this server: "[127.0.0.1]:port <type> <base64>".
  std::string KnownHostsLine() const;

  std::vector<SftpOperation> Operations() const;

 private:
  SftpServerOptions options_;
  ScopedTempDir dir_;
  std::filesystem::path home_;
  std::unique_ptr<ScriptServer> server_;
};

}  // namespace kvx::test
