#include "common/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// The guard lives in the user's runtime directory; each test gets its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  // A child process that takes the guard and waits to be killed.
  pid_t StartHolder() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      auto guard = SingleInstanceGuard::TryAcquire(kMutexName);
      const char state = guard ? '1' : '0';
      (void)!write(ready[1], &state, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char state = 0;
    EXPECT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    EXPECT_EQ(state, '1');
    return pid;
  }

  test::ScopedTempDir runtime_;
};

TEST_F(SingleInstanceTest, SecondProcessIsRefusedUntilTheFirstDies) {
  const pid_t holder = StartHolder();
  EXPECT_EQ(SingleInstanceGuard::TryAcquire(kMutexName), nullptr);

  test::ScopedTempDir install;
  const auto exe = test::InstallProgramCopy(install.path());
  const auto run = test::RunProcess(exe, {"/AUTO"}, {{"XDG_RUNTIME_DIR", runtime_.path()},
                                                     {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "Aplikacja Tervo KVX Exporter aktywna.\r\n"
            "Dopuszczalna tylko jedna instancja aplikacji.\r\n");
  EXPECT_FALSE(std::filesystem::exists(install.path() / "Dane" / "dane.sqlite"));

  // Killed without any chance to clean up: the next start must not be blocked.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName), nullptr);
}

TEST_F(SingleInstanceTest, ReleasedWhenTheGuardEnds) {
  { auto first = SingleInstanceGuard::TryAcquire(kMutexName); ASSERT_NE(first, nullptr); }
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName), nullptr);
}

}  // namespace
}  // namespace kvx
