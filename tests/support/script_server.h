#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kvx::test {

/// A test server written in Python (the Debian interpreter, which carries pyftpdlib and
/// paramiko), started with the given arguments. It prints any lines it has to tell, then
/// "PORT <n>" once it listens; it ends at the end of its standard input, and is stopped on
/// destruction.
class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::string> args);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return port_; }
  /// The lines printed before "PORT <n>".
  const std::vector<std::string>& announcements() const { return announcements_; }

 private:
  void ReadUntilPort(int fd);
  void Stop() noexcept;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::vector<std::string> announcements_;
};

}  // namespace kvx::test
