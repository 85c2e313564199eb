/*
 * Starts the Python SFTP server through ScriptServer in a temporary directory, with sessions
 * always beginning at root/home/<user>, and reads its operations log back. The host key path comes
 * from the options or is a file in the temporary directory. The script announces its key as a
 * "KEY" line before its port, and KnownHostsLine turns that line into a known_hosts entry.
 */
#include "support/sftp_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvx::test {

SftpServer::SftpServer(SftpServerOptions options)
    : options_(std::move(options)), home_(dir_.path() / "root" / "home" / options_.user) {
  std::filesystem::create_directories(home_);
  const auto key = options_.host_key.empty() ? dir_.path() / "host_key" : options_.host_key;
  std::vector<std::string> args = {std::string(KVX_TEST_SOURCE_DIR) + "/support/sftp_server.py",
                                   "--root", (dir_.path() / "root").string(),
                                   "--home", home_.string(),
                                   "--host-key", key.string(),
                                   "--log", (dir_.path() / "operations.log").string(),
                                   "--user", options_.user,
                                   "--password", options_.password};
  if (options_.refuse_upload) args.push_back("--refuse-upload");
  if (options_.refuse_rename) args.push_back("--refuse-rename");
  std::string silent;
  // {"WRITE", "RENAME"} gives "--silent=WRITE,RENAME". An empty list passes no flag.
  for (const auto& request : options_.silent_requests) silent += (silent.empty() ? "" : ",") + request;
  if (!silent.empty()) args.push_back("--silent=" + silent);
  server_ = std::make_unique<ScriptServer>(std::move(args));
}

SftpServer::~SftpServer() = default;

std::string SftpServer::host() const { return "sftp://127.0.0.1:" + std::to_string(port()); }

std::string SftpServer::KnownHostsLine() const {
  for (const auto& line : server_->announcements())
    if (line.rfind("KEY ", 0) == 0) return "[127.0.0.1]:" + std::to_string(port()) + line.substr(3);
  throw std::runtime_error("the SFTP test server named no host key");
}

std::vector<SftpOperation> SftpServer::Operations() const {
  std::vector<SftpOperation> operations;
  std::ifstream in(dir_.path() / "operations.log");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    SftpOperation operation;
    std::getline(fields, operation.name, '\t');
    // Every tab-separated field after the name is a path, taken as written with no unescaping. A
    // line holding only a name gives no paths.
    for (std::string path; std::getline(fields, path, '\t');) operation.paths.push_back(path);
    operations.push_back(std::move(operation));
  }
  return operations;
}

}  // namespace kvx::test
