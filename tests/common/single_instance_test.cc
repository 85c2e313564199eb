#include "common/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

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

// A lock file left by an earlier version (readable by everyone) is taken and made private.
TEST(SingleInstance, LockFileOfAnEndedRunDoesNotBlockAndBecomesPrivate) {
  test::ScopedTempDir install;
  const auto lock = install.path() / (std::string(kMutexName) + ".lock");
  std::ofstream(lock) << "";
  chmod(lock.c_str(), 0644);
  auto guard = SingleInstanceGuard::TryAcquire(kMutexName, install.path());
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(std::filesystem::status(lock).permissions(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  EXPECT_EQ(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);
  guard.reset();
  EXPECT_NE(SingleInstanceGuard::TryAcquire(kMutexName, install.path()), nullptr);
}

// Whatever is in the lock file's place, a start that cannot hold the lock itself says why, leaves a
// line in bledy.txt and fails; "aktywna" is only for a running instance. A file another user could
// open would let that user stop every scheduled run.
TEST(SingleInstance, LockFileThatCannotBeHeldRefusesTheStart) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    const char* reason;
    // Prepares the lock file's place; returns a file that must stay as it was, when there is one.
    std::function<std::filesystem::path(const std::filesystem::path& install,
                                         const std::filesystem::path& lock)>
        plant;
    bool as_other_user = false;
    bool root_only = false;
  };
  const auto private_file = [](const std::filesystem::path& file) {
    std::ofstream(file) << "cudzy";
    chmod(file.c_str(), 0600);
    return file;
  };
  const Case cases[] = {
      // As root, the program runs as nobody against root's file; otherwise a file without write
      // permission stands for it (root ignores permissions).
      {"NotWritableForTheProgramsUser", "brak uprawnień do odczytu i zapisu",
       [root](const auto&, const auto& lock) {
         std::ofstream(lock) << "";
         chmod(lock.c_str(), root ? 0644 : 0444);
         return std::filesystem::path();
       },
       true},
      {"AnotherUsersFileWritableForAll", "należy do innego użytkownika",
       [](const auto&, const auto& lock) {
         std::ofstream(lock) << "";
         chmod(lock.c_str(), 0666);
         if (chown(lock.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         return std::filesystem::path();
       },
       false, true},
      {"SymbolicLinkToAFile", "to dowiązanie symboliczne",
       [&](const auto& install, const auto& lock) {
         const auto target = private_file(install / "cel.txt");
         std::filesystem::create_symlink(target, lock);
         return target;
       }},
      {"SymbolicLinkToNothing", "to dowiązanie symboliczne",
       [](const auto& install, const auto& lock) {
         std::filesystem::create_symlink(install / "nowy.txt", lock);
         return install / "nowy.txt";
       }},
      {"Directory", "to katalog, nie plik",
       [](const auto&, const auto& lock) {
         std::filesystem::create_directory(lock);
         return std::filesystem::path();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && !root) continue;
    test::ScopedTempDir install;
    const auto exe = test::InstallProgramCopy(install.path());
    const auto lock = install.path() / (std::string(kMutexName) + ".lock");
    const auto untouched = c.plant(install.path(), lock);
    const std::string untouched_before =
        untouched.empty() ? "" : test::ReadFileBytes(untouched);

    test::ProcessResult run;
    if (c.as_other_user && root) {
      // The installation belongs to the other user, the lock file stays root's.
      if (chown(install.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
      run = test::RunProcess("/usr/bin/setpriv",
                             {"--reuid=nobody", "--regid=nogroup", "--clear-groups", exe.string(),
                              "/AUTO"},
                             {{"LC_ALL", "C.UTF-8"}});
    } else {
      run = test::RunProcess(exe, {"/AUTO"}, {{"LC_ALL", "C.UTF-8"}});
    }
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    const std::string message = "Nie można użyć pliku blokady \"" + lock.string() + "\": " +
                                c.reason + ". Program nie został uruchomiony.";
    EXPECT_EQ(run.err, message + "\r\n");
    const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install.path() / "bledy.txt"));
    EXPECT_TRUE(log.ends_with(" " + message + "\r\n")) << log;
    EXPECT_FALSE(std::filesystem::exists(install.path() / "Dane" / "dane.sqlite"));
    if (!untouched.empty()) {
      EXPECT_EQ(test::ReadFileBytes(untouched), untouched_before);
      if (!untouched_before.empty()) {
        EXPECT_EQ(std::filesystem::status(untouched).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      } else {
        EXPECT_FALSE(std::filesystem::exists(untouched));
      }
    }
  }
}

}  // namespace
}  // namespace kvx
