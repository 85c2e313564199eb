/*
 * Runs a program through posix_spawn with its standard output and error piped back, and places
 * program copies to run. RunProcess builds argv and an environment merged from the test's own. It
 * drains both pipes with poll until each reaches end of file, kills the child once its time limit
 * passes, and then reaps it for the exit code. InstallProgramCopy puts the executable and its
 * module in one directory, so that a run's files land there.
 */
#include "support/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kvx::test {
namespace {

// Starts from environ and drops entries without '='. The changes are applied after the copy, so
// they override it: {"HOME": ""} removes HOME, and {"LANG": "C"} sets LANG. The result comes out
// sorted by name, as the map holds it.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : vars) list.push_back(name + "=" + value);
  return list;
}

// The pointers lead into strings, which must outlive the result and stay unchanged. The final null
// ends the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::chrono::seconds time_limit) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child keeps only the write ends, as its descriptors 1 and 2.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

  std::vector<std::string> argv_strings{program.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = MergedEnvironment(env);
  auto argv = Pointers(argv_strings);
  auto envp = Pointers(env_strings);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the write ends, so end of file arrives once the child's own
  // copies close.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
  }

  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !result.timed_out) {
      // Its pipes close when it dies; what it wrote so far is still read.
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // Once the child is killed, poll waits without a limit, because the pipes close when the child
    // dies.
    const int wait_ms = result.timed_out ? -1 : static_cast<int>(left.count());
    // A timeout or an interrupted poll loops back, and the time left is worked out again.
    if (poll(fds, 2, wait_ms) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: a hung-up pipe with no data left reads 0, and that closes its side.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal maps to 128 plus the signal's number, so a child killed at the time limit
  // gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::filesystem::path InstallProgramCopy(const std::filesystem::path& dir) {
  const std::filesystem::path exe = dir / "TervoKVXExporter";
  const auto overwrite = std::filesystem::copy_options::overwrite_existing;
  std::filesystem::copy_file(KVX_EXE_PATH, exe, overwrite);
  const std::filesystem::path module = KVX_WINDOW_MODULE_PATH;
  std::filesystem::copy_file(module, dir / module.filename(), overwrite);
  // As an installer makes it: private to the program's user, which the program would see to.
  std::filesystem::create_directories(dir / "Dane");
  // owner_all replaces any existing permission bits and leaves the directory at 0700.
  std::filesystem::permissions(dir / "Dane", std::filesystem::perms::owner_all);
  return exe;
}

}  // namespace kvx::test
