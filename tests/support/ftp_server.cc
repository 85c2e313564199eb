/*
 * Starts the Python FTP server through ScriptServer in a fresh temporary directory and reads back
 * the commands it logs. The constructor turns each option into a command-line flag, so the options
 * stay fixed for the server's life. The script writes one tab-separated line per received command
 * to commands.log, and Commands parses that file anew on every call, so each result shows the log
 * as it stands at that moment. WaitFor polls the same log, which lets a test wait for a client
 * working in another process.
 */
#include "support/ftp_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kvx::test {
namespace {

// Joins with commas, the form the script's list flags take: {2, 5} gives "2,5", and an empty list
// gives "".
std::string JoinNumbers(const std::vector<int>& numbers) {
  std::string text;
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// Undoes the log's escaping. A backslash followed by t or n becomes a tab or a newline, and a
// backslash before any other character yields that character, so a doubled backslash gives one. A
// lone backslash at the very end is kept as it is.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Splits on tabs and unescapes each field. getline yields no field after a trailing tab, so one is
// added: "CWD\tdir\t" gives "CWD", "dir" and "".
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(Unescape(field));
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

FtpServer::FtpServer(FtpServerOptions options)
    : options_(std::move(options)),
      home_(options_.login_below_root ? dir_.path() / "root" / "home" / options_.user
                                      : dir_.path() / "root") {
  // Created before the script starts, so the directory passed as --home already exists.
  std::filesystem::create_directories(home_);
  const std::string script = std::string(KVX_TEST_SOURCE_DIR) + "/support/ftp_server.py";
  std::vector<std::string> args = {script,
                                   "--root", (dir_.path() / "root").string(),
                                   "--home", home_.string(),
                                   "--log", (dir_.path() / "commands.log").string(),
                                   "--user", options_.user,
                                   "--password", options_.password};
  if (options_.tls != FtpServerTls::kNone) {
    args.push_back(options_.tls == FtpServerTls::kExplicit ? "--tls=explicit" : "--tls=implicit");
    args.push_back("--certificate=" + options_.certificate.string());
  }
  if (options_.refuse_login) args.push_back("--refuse-login");
  if (!options_.refuse_login_at.empty())
    args.push_back("--refuse-login-at=" + JoinNumbers(options_.refuse_login_at));
  if (options_.idle_timeout_seconds > 0)
    args.push_back("--idle-timeout=" + std::to_string(options_.idle_timeout_seconds));
  if (options_.refuse_every_upload) args.push_back("--refuse-stor");
  if (options_.refuse_rename) args.push_back("--refuse-rename");
  if (options_.drop_mid_upload) args.push_back("--drop-mid-upload");
  if (options_.stall_upload) args.push_back("--stall-upload");
  if (options_.delay_upload_reply_seconds > 0)
    args.push_back("--delay-upload-reply=" + std::to_string(options_.delay_upload_reply_seconds));
  if (!options_.silent_commands.empty()) {
    std::string silent;
    for (const auto& command : options_.silent_commands) silent += (silent.empty() ? "" : ",") + command;
    args.push_back("--silent=" + silent);
  }
  if (!options_.refuse_upload_at.empty())
    args.push_back("--fail-stor-at=" + JoinNumbers(options_.refuse_upload_at));

  server_ = std::make_unique<ScriptServer>(std::move(args));
}

FtpServer::~FtpServer() = default;

int FtpServer::port() const { return server_->port(); }

// Follows the same choice as home_ in the constructor, naming the directory as a session sees it.
std::string FtpServer::login_directory() const {
  return options_.login_below_root ? "/home/" + options_.user : "/";
}

std::string FtpServer::host() const {
  const char* scheme = options_.tls == FtpServerTls::kExplicit   ? "ftps://"
                       : options_.tls == FtpServerTls::kImplicit ? "ftps-implicit://"
                                                                 : "";
  return scheme + ("127.0.0.1:" + std::to_string(port()));
}

std::vector<FtpCommand> FtpServer::Commands() const {
  std::vector<FtpCommand> commands;
  std::ifstream in(dir_.path() / "commands.log");
  std::string line;
  while (std::getline(in, line)) {
    auto fields = SplitTabs(line);
    // Pads short lines with empty fields and drops any beyond the third, so every entry has a
    // name, an argument and a path.
    fields.resize(3);
    commands.push_back({fields[0], fields[1], fields[2]});
  }
  return commands;
}

std::vector<FtpCommand> FtpServer::Commands(const std::vector<std::string>& names) const {
  std::vector<FtpCommand> selected;
  // Keeps the log's order. A name given twice adds each matching command twice.
  for (auto& command : Commands())
    for (const auto& name : names)
      if (command.name == name) selected.push_back(command);
  return selected;
}

bool FtpServer::WaitFor(const std::string& name) const {
  // 1500 polls, 20 ms apart, make the 30 s limit. Each poll rereads the whole log.
  for (int i = 0; i < 1500; ++i) {
    if (!Commands({name}).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kvx::test
