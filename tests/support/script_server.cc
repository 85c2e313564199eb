/*
 * Runs a Python server script as a child process and learns the port it listens on. The child's
 * standard input is a pipe whose write end only the parent keeps, so closing it in Stop ends the
 * server. The child's standard output is read only up to the "PORT <n>" line, and the lines before
 * it are kept as announcements. A failure at any step stops the child before the exception leaves
 * the constructor.
 */
#include "support/script_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace kvx::test {
namespace {

// The Debian interpreter carries the server libraries; a python3 found on PATH may not.
std::string PythonInterpreter() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

}  // namespace

ScriptServer::ScriptServer(std::vector<std::string> args) {
  // The interpreter becomes argv[0]. When it is the bare "python3", posix_spawnp looks for it on
  // PATH.
  args.insert(args.begin(), PythonInterpreter());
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
  // After dup2 the child closes all four originals. This leaves the write end of its input only in
  // the parent, so closing stdin_fd_ delivers end of file.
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
    // No child was started, so Stop only closes the input pipe.
    pid_ = -1;
    close(out_pipe[0]);
    Stop();
    throw std::runtime_error("cannot start " + args[0]);
  }
  try {
    ReadUntilPort(out_pipe[0]);
  } catch (...) {
    close(out_pipe[0]);
    Stop();
    throw;
  }
  close(out_pipe[0]);
}

ScriptServer::~ScriptServer() { Stop(); }

void ScriptServer::ReadUntilPort(int fd) {
  std::string text;
  for (;;) {
    // Complete lines already buffered are used before reading more. Any bytes after the PORT line
    // are dropped.
    const auto end = text.find('\n');
    if (end != std::string::npos) {
      const std::string line = text.substr(0, end);
      text.erase(0, end + 1);
      if (line.rfind("PORT ", 0) == 0) {
        port_ = std::stoi(line.substr(5));
        return;
      }
      announcements_.push_back(line);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // The 30 s limit applies to each wait for more output, not to the whole start.
    if (poll(&p, 1, 30000) <= 0) throw std::runtime_error("test server did not start");
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried. End of file or an error before PORT means the server exited.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("test server ended before listening");
    text.append(buffer, static_cast<size_t>(n));
  }
}

void ScriptServer::Stop() noexcept {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the server also ends by itself at end of input
  stdin_fd_ = -1;
  // SIGTERM follows, so the server stops even if it does not end at end of input. waitpid is
  // retried on EINTR until the child is reaped. Because the fields are reset, a second call does
  // nothing.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace kvx::test
