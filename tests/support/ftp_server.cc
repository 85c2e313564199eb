#include "support/ftp_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvx::test {
namespace {

// The Debian interpreter carries python3-pyftpdlib; a python3 found on PATH may not.
std::string PythonInterpreter() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string JoinNumbers(const std::vector<int>& numbers) {
  std::string text;
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

/// Reads the "PORT n" line the server prints once it listens.
int ReadPort(int fd) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) throw std::runtime_error("FTP test server did not start");
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("FTP test server ended before listening");
    line.append(buffer, static_cast<size_t>(n));
  }
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("FTP test server said: " + line);
  return std::stoi(line.substr(5));
}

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
  std::filesystem::create_directories(home_);
  const std::string script = std::string(KVX_TEST_SOURCE_DIR) + "/support/ftp_server.py";
  std::vector<std::string> args = {PythonInterpreter(), script,
                                   "--root", (dir_.path() / "root").string(),
                                   "--home", home_.string(),
                                   "--log", (dir_.path() / "commands.log").string(),
                                   "--user", options_.user,
                                   "--password", options_.password};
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
  if (!options_.refuse_upload_at.empty())
    args.push_back("--fail-stor-at=" + JoinNumbers(options_.refuse_upload_at));

  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (spawned != 0) {
    pid_ = -1;
    close(out_pipe[0]);
    Stop();
    throw std::runtime_error("cannot start " + args[0]);
  }
  try {
    port_ = ReadPort(out_pipe[0]);
  } catch (...) {
    close(out_pipe[0]);
    Stop();
    throw;
  }
  close(out_pipe[0]);
}

FtpServer::~FtpServer() { Stop(); }

void FtpServer::Stop() noexcept {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the server also ends by itself at end of input
  stdin_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

std::string FtpServer::login_directory() const {
  return options_.login_below_root ? "/home/" + options_.user : "/";
}

std::string FtpServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<FtpCommand> FtpServer::Commands() const {
  std::vector<FtpCommand> commands;
  std::ifstream in(dir_.path() / "commands.log");
  std::string line;
  while (std::getline(in, line)) {
    auto fields = SplitTabs(line);
    fields.resize(3);
    commands.push_back({fields[0], fields[1], fields[2]});
  }
  return commands;
}

std::vector<FtpCommand> FtpServer::Commands(const std::vector<std::string>& names) const {
  std::vector<FtpCommand> selected;
  for (auto& command : Commands())
    for (const auto& name : names)
      if (command.name == name) selected.push_back(command);
  return selected;
}

bool FtpServer::WaitFor(const std::string& name) const {
  for (int i = 0; i < 1500; ++i) {
    if (!Commands({name}).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kvx::test
