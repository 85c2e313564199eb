#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/code_page.h"
#include "support/installation_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// The real program started on an installation whose update journal someone shaped: every start
// replays a journal, so one that is not the program's own must change nothing, inside the
// installation or outside it, and be refused with one line in bledy_Dravo.txt.
class UpdateJournalTest : public ::testing::Test {
 protected:
  struct Installation {
    test::ScopedTempDir dir;
    fs::path exe = test::InstallProgramCopy(dir.path());
    fs::path backup = dir.path() / "_AKTUALIZACJA_KOPIA";

    Installation() { test::WriteFiles(dir.path() / "Dane", {{"known_hosts", "klucze"}}); }
    void Journal(const std::string& lines) const {
      fs::create_directories(backup);
      std::ofstream(backup / "_ZMIANA", std::ios::binary) << "KVX-ZMIANA 1\n" << lines;
    }
    test::ProcessResult Start() const {
      return test::RunProcess(exe, {"?"}, {{"LC_ALL", "C.UTF-8"}});
    }
    std::string DravoLog() const {
      return Cp1250ToUtf8(test::ReadFileBytes(dir.path() / "bledy_Dravo.txt"));
    }
  };

  test::ScopedTempDir outside_;
};

TEST_F(UpdateJournalTest, AJournalThatIsNotTheProgramsOwnIsRefusedAndChangesNothing) {
  // A program of someone else's, waiting in a backup to be "restored".
  const auto foreign_program = [](const fs::path& backup) {
    test::WriteFiles(backup, {{"_ZMIANA", "KVX-ZMIANA 1\nZ TervoKVXExporter\n"},
                              {"TervoKVXExporter", "obcy program"}});
  };
  const struct {
    const char* name;
    std::function<void(const Installation&, const fs::path& outside)> prepare;
    const char* logged;
  } cases[] = {
      {"AbsoluteName",
       [](const Installation& in, const fs::path& outside) {
         in.Journal("N " + (outside / "x").string() + "\n");
       },
       "niedozwolona nazwa pliku"},
      {"ParentDirectory",
       [](const Installation& in, const fs::path& outside) {
         in.Journal("N " + fs::relative(outside / "x", in.dir.path()).string() + "\n");
       },
       "niedozwolona nazwa pliku"},
      {"ProgramData", [](const Installation& in, const fs::path&) { in.Journal("N Dane\n"); },
       "niedozwolona nazwa pliku \"Dane\""},
      {"NameWithASlash",
       [](const Installation& in, const fs::path&) { in.Journal("N Dane/known_hosts\n"); },
       "niedozwolona nazwa pliku"},
      {"Log", [](const Installation& in, const fs::path&) { in.Journal("N BLEDY.txt\n"); },
       "niedozwolona nazwa pliku"},
      {"EmptyName", [](const Installation& in, const fs::path&) { in.Journal("N \n"); },
       "niedozwolona nazwa pliku \"\""},
      {"ExecutableFromABackupOthersCanWrite",
       [&](const Installation& in, const fs::path&) {
         foreign_program(in.backup);
         fs::permissions(in.backup, fs::perms(0777));
       },
       "mogą go zmieniać inni użytkownicy"},
      {"ExecutableFromABackupItsGroupCanWrite",
       [&](const Installation& in, const fs::path&) {
         foreign_program(in.backup);
         fs::permissions(in.backup, fs::perms(0770));
       },
       "mogą go zmieniać inni użytkownicy"},
      {"ExecutableFromABackupThatIsALink",
       [&](const Installation& in, const fs::path& outside) {
         foreign_program(outside / "kopia");
         fs::create_directory_symlink(outside / "kopia", in.backup);
       },
       "jest dowiązaniem"},
      {"ExecutableFromABackupOfAnotherUser",
       [&](const Installation& in, const fs::path&) {
         foreign_program(in.backup);
         // Only root can give a directory away; another user's run gives it to others to write.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(in.backup.c_str(), 65534, 65534), 0);
         } else {
           fs::permissions(in.backup, fs::perms(0707));
         }
       },
       "należy do innego użytkownika"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation in;
    fs::remove_all(outside_.path() / "kopia");
    test::WriteFiles(outside_.path(), {{"x", "obcy plik"}});
    const std::string program = test::ReadFileBytes(in.exe);
    c.prepare(in, outside_.path());

    const auto run = in.Start();

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(test::ReadFileBytes(in.exe) == program) << "the executable was replaced";
    EXPECT_EQ(test::ReadFileBytes(in.dir.path() / "Dane" / "known_hosts"), "klucze");
    EXPECT_EQ(test::ReadFileBytes(outside_.path() / "x"), "obcy plik");
    // Refused, not replayed: the journal stays for whoever looks into it.
    EXPECT_TRUE(fs::exists(in.backup / "_ZMIANA"));
    const std::string log = in.DravoLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

// An interrupted update of the program's own is undone: the file it added is moved aside into
// the staging directory. A link standing in that directory's place is removed, never followed
// into the tree it points to, which keeps what it holds and gets nothing.
TEST_F(UpdateJournalTest, AStagingDirectoryThatIsALinkIsNeitherFollowedNorUsed) {
  const Installation in;
  const std::map<std::string, std::string> foreign = {{"x", "obcy plik"},
                                                      {"podkatalog/y", "obcy plik"}};
  test::WriteFiles(outside_.path() / "podkatalog", {{"y", "obcy plik"}});
  test::WriteFiles(outside_.path(), {{"x", "obcy plik"}});
  fs::create_directory_symlink(outside_.path(), in.dir.path() / "_AKTUALIZACJA");
  test::WriteFiles(in.dir.path(), {{"libnowa.so", "nowa biblioteka"}});
  fs::create_directory(in.backup);
  fs::permissions(in.backup, fs::perms(0700));
  in.Journal("N libnowa.so\n");

  const auto run = in.Start();

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(in.dir.path() / "bledy_Dravo.txt")) << in.DravoLog();
  EXPECT_FALSE(fs::exists(in.dir.path() / "libnowa.so"));
  EXPECT_FALSE(fs::exists(in.backup / "_ZMIANA"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(in.dir.path() / "_AKTUALIZACJA")));
  EXPECT_EQ(test::InstallationSnapshot(outside_.path()), foreign);
}

}  // namespace
}  // namespace kvx
