#include "update/installation_swap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/installation_files.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/unrenamable_file.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// An installation with its data beside the program, and a new version staged for it.
class InstallationSwapTest : public ::testing::Test {
 protected:
  InstallationSwapTest() {
    test::WriteFiles(dirs_.program_dir, old_);
    test::WriteFiles(dirs_.program_dir / "Dane", {{"dane.sqlite", "konfiguracja"}});
    test::WriteFiles(dirs_.program_dir, {{"bledy.txt", "log"}});
    PrepareStaging(dirs_);
    test::WriteFiles(dirs_.Staging(), new_);
  }

  Files Installed() const { return test::InstallationSnapshot(dirs_.program_dir); }
  Files Expected(const Files& program) const {
    Files files = program;
    files["Dane/dane.sqlite"] = "konfiguracja";
    files["bledy.txt"] = "log";
    return files;
  }

  test::ScopedTempDir temp_;
  UpdateDirs dirs_{temp_.path() / "program"};
  const Files old_ = {{"prog.exe", "stary program"}, {"okna.dll", "stare okna"}};
  const Files new_ = {{"prog.exe", "nowy program"}, {"okna.dll", "nowe okna"},
                      {"nowa.dll", "nowa biblioteka"}};
  const std::vector<std::string> names_ = {"okna.dll", "nowa.dll", "prog.exe"};
};

TEST_F(InstallationSwapTest, PutsTheNewFilesInPlaceAndKeepsTheReplacedOnes) {
  fs::permissions(dirs_.program_dir / "prog.exe", fs::perms(0750));
  SwapIntoInstallation(dirs_, names_);
  EXPECT_EQ(Installed(), Expected(new_));
  EXPECT_EQ(test::FilesIn(dirs_.Backup()), (std::vector<std::string>{"okna.dll", "prog.exe"}));
  EXPECT_EQ(test::ReadFileBytes(dirs_.Backup() / "prog.exe"), "stary program");
  EXPECT_EQ(fs::status(dirs_.program_dir / "prog.exe").permissions(),
            fs::status(dirs_.Backup() / "prog.exe").permissions());
}

TEST_F(InstallationSwapTest, AFileThatCannotBeMovedLeavesTheInstallationAsItWas) {
  // An earlier update's backup is replaced only when the swap starts.
  test::WriteFiles(dirs_.Backup(), {{"prog.exe", "jeszcze starszy"}});
  {
    // The swap goes in order: okna.dll and nowa.dll are in place when prog.exe fails.
    const test::UnrenamableFile held(dirs_.program_dir / "prog.exe");
    if (!held.held()) GTEST_SKIP() << "this machine cannot hold a file against renaming";
    try {
      SwapIntoInstallation(dirs_, names_);
      ADD_FAILURE() << "swapped";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Przywrócono poprzednią wersję aplikacji."),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(Installed(), Expected(old_));
    EXPECT_FALSE(fs::exists(dirs_.Journal()));
  }
  // Once the file is free the same update goes through.
  PrepareStaging(dirs_);
  test::WriteFiles(dirs_.Staging(), new_);
  SwapIntoInstallation(dirs_, names_);
  EXPECT_EQ(Installed(), Expected(new_));
}

// A crash after any step of the swap: every name of the installation holds a whole file, old or
// new, and the next start makes the installation whole, the old version unless the swap finished.
TEST_F(InstallationSwapTest, ACrashAfterAnyStepLeavesEveryNameWholeAndTheStartFinishesIt) {
  const std::size_t steps = InstallationSwap(dirs_, names_).StepsLeft();
  for (std::size_t done = 0; done <= steps; ++done) {
    SCOPED_TRACE(done);
    const test::ScopedTempDir temp;
    const UpdateDirs dirs{temp.path()};
    test::WriteFiles(dirs.program_dir, old_);
    PrepareStaging(dirs);
    test::WriteFiles(dirs.Staging(), new_);
    {
      InstallationSwap swap(dirs, names_);
      for (std::size_t step = 0; step < done; ++step) swap.Next();
    }
    for (const auto& [name, bytes] : old_) {
      const std::string installed = test::ReadFileBytes(dirs.program_dir / name);
      EXPECT_TRUE(installed == bytes || installed == new_.at(name)) << name << ": " << installed;
    }

    FinishInterruptedUpdate(dirs);

    EXPECT_EQ(test::InstallationSnapshot(dirs.program_dir), done == steps ? new_ : old_);
    EXPECT_FALSE(fs::exists(dirs.Journal()));
  }
}

// A power cut in the middle of a swap of an earlier version, which moved each replaced file out
// before moving its new one in, leaves its journal: okna.dll was replaced, prog.exe was moved to
// the backup but its new version not yet put in place, nowa.dll was added, and a last file was not
// reached. The next start puts back the old version.
TEST_F(InstallationSwapTest, TheNextStartUndoesASwapThatWasCutOff) {
  test::WriteFiles(dirs_.program_dir, {{"inny.dll", "nie ruszany"}});
  test::WriteFiles(dirs_.Backup(), {{"okna.dll", "stare okna"}, {"prog.exe", "stary program"}});
  test::WriteFiles(dirs_.program_dir, {{"okna.dll", "nowe okna"}, {"nowa.dll", "nowa"}});
  fs::remove(dirs_.program_dir / "prog.exe");
  std::ofstream(dirs_.Journal(), std::ios::binary)
      << "KVX-ZMIANA 1\nZ okna.dll\nN nowa.dll\nZ prog.exe\nZ inny.dll\n";

  FinishInterruptedUpdate(dirs_);

  Files expected = Expected(old_);
  expected["inny.dll"] = "nie ruszany";
  EXPECT_EQ(Installed(), expected);
  EXPECT_FALSE(fs::exists(dirs_.Journal()));
  EXPECT_FALSE(fs::exists(dirs_.Staging()));
}

TEST_F(InstallationSwapTest, AStartRemovesLeftoversAndKeepsTheBackup) {
  SwapIntoInstallation(dirs_, names_);
  test::WriteFiles(dirs_.Staging(), {{"_pakiet.zip", "resztki"}});
  FinishInterruptedUpdate(dirs_);
  EXPECT_FALSE(fs::exists(dirs_.Staging()));
  EXPECT_EQ(Installed(), Expected(new_));
  EXPECT_EQ(test::FilesIn(dirs_.Backup()), (std::vector<std::string>{"okna.dll", "prog.exe"}));
}

TEST_F(InstallationSwapTest, NoNewSwapWhileAnInterruptedOneIsNotUndone) {
  test::WriteFiles(dirs_.Backup(), {{"_ZMIANA", "KVX-ZMIANA 1\n"}});
  EXPECT_THROW(SwapIntoInstallation(dirs_, names_), std::runtime_error);
  EXPECT_EQ(Installed(), Expected(old_));
}

}  // namespace
}  // namespace kvx
