#include "common/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/code_page.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// A child process that holds the guard of a directory until it is killed: at the end of the test at
// the latest, also when an assertion failed on the way.
class GuardHolder {
 public:
  explicit GuardHolder(const std::filesystem::path& directory) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      auto guard = SingleInstanceGuard::TryAcquire(kMutexName, directory);
      const char state = guard ? '1' : '0';
      (void)!write(ready[1], &state, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char state = 0;
    holding_ = read(ready[0], &state, 1) == 1 && state == '1';
    close(ready[0]);
  }
  ~GuardHolder() { Kill(); }
  GuardHolder(const GuardHolder&) = delete;
  GuardHolder& operator=(const GuardHolder&) = delete;

  bool holding() const { return holding_; }
  /// Ends the holder without any chance to clean up.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// The program's directory is what is guarded: a run started by cron (no runtime directory, another
// HOME) and one started from a desktop session must not both work on it.
TEST(SingleInstance, SecondProcessOnTheSameDirectoryIsRefusedWhateverItsEnvironment) {
  test::ScopedTempDir install;
  const auto exe = test::InstallProgramCopy(install.path());
  GuardHolder holder(install.path());
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);

  test::ScopedTempDir other_runtime;
  const std::map<std::string, std::string> environments[] = {
      {{"XDG_RUNTIME_DIR", other_runtime.path()}, {"HOME", other_runtime.path()}},
      {{"XDG_RUNTIME_DIR", ""}, {"HOME", "/"}},
  };
  for (auto env : environments) {
    SCOPED_TRACE(env.at("XDG_RUNTIME_DIR"));
    env["LC_ALL"] = "C.UTF-8";
    const auto run = test::RunProcess(exe, {"/ZAKUP"}, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Aplikacja Tervo KVX Exporter aktywna.\r\n"
              "Dopuszczalna tylko jedna instancja aplikacji.\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(install.path() / "Dane" / "dane.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(install.path() / "bledy.txt"));

  // Another directory is another installation.
  test::ScopedTempDir elsewhere;
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName, elsewhere.path()), nullptr);

  // Killed without any chance to clean up: the lock file stays, and does not block the next start.
  holder.Kill();
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);
}

// A refused /AUTO leaves a trace in bledy.txt: a run that hangs every night shows up somewhere.
TEST(SingleInstance, RefusedAutoRunIsLogged) {
  test::ScopedTempDir install;
  const auto exe = test::InstallProgramCopy(install.path());
  GuardHolder holder(install.path());
  ASSERT_TRUE(holder.holding());
  const auto run = test::RunProcess(exe, {"/ZAKUP", "/auto3"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(run.exit_code, 0);
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install.path() / "bledy.txt"));
  EXPECT_NE(log.find(" Polecenie /auto3 nie zostało wykonane. Aplikacja Tervo KVX Exporter "
                     "aktywna. Dopuszczalna tylko jedna instancja aplikacji.\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(SingleInstance, LockFileOfAnotherUserOrAnEndedRunDoesNotBlock) {
  test::ScopedTempDir install;
  const auto lock = install.path() / (std::string(kMutexName) + ".lock");
  std::ofstream(lock) << "";
  chmod(lock.c_str(), 0444);  // as a file created by another user looks to this one
  auto guard = SingleInstanceGuard::TryAcquire(kMutexName, install.path());
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);
  guard.reset();
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);
}

}  // namespace
}  // namespace kvx
