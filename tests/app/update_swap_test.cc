#include <gtest/gtest.h>

#include <fstream>

#include "common/code_page.h"
#include "support/installation_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update/installation_swap.h"
#include "update/program_own_names.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// The real program's installation with a newer build of it staged as an update stages it: the
// executable, its window module and a library the old version did not have.
struct StagedInstallation {
  test::ScopedTempDir dir;
  fs::path exe = test::InstallProgramCopy(dir.path());
  fs::path module = dir.path() / fs::path(KVX_WINDOW_MODULE_PATH).filename();
  UpdateDirs dirs{dir.path(), ProgramOwnNames(AppPaths(dir.path()))};
  std::vector<std::string> names = {exe.filename().string(), module.filename().string(),
                                    "libnowa.so"};
  std::map<std::string, std::string> old_files, new_files;

  StagedInstallation() {
    PrepareStaging(dirs);
    test::CopyWithVersion(exe, dirs.Staging() / exe.filename(), "3.0.0.1");
    // Bytes past the end of a shared object change nothing in how it loads.
    fs::copy_file(module, dirs.Staging() / module.filename());
    std::ofstream(dirs.Staging() / module.filename(), std::ios::binary | std::ios::app) << "3.0.0.1";
    test::WriteFiles(dirs.Staging(), {{"libnowa.so", "nowa biblioteka"}});
    old_files = test::InstallationSnapshot(dir.path());
    new_files = test::InstallationSnapshot(dirs.Staging());
    for (const auto& [name, bytes] : old_files) new_files.emplace(name, bytes);
  }

  // Which version each of the program's files is, so a failure does not print programs; what
  // the start makes (its configuration, the lock file) is not looked at.
  std::map<std::string, std::string> Versions() const {
    std::map<std::string, std::string> versions;
    for (const auto& [name, bytes] : test::InstallationSnapshot(dir.path())) {
      const auto old_file = old_files.find(name), new_file = new_files.find(name);
      if (new_file == new_files.end()) continue;
      versions[name] = old_file != old_files.end() && bytes == old_file->second   ? "old"
                       : new_file != new_files.end() && bytes == new_file->second ? "new"
                                                                                  : "other";
    }
    return versions;
  }
  std::map<std::string, std::string> Expected(bool updated) const {
    std::map<std::string, std::string> versions;
    for (const auto& [name, bytes] : updated ? new_files : old_files) {
      versions[name] = old_files.count(name) && old_files.at(name) == bytes ? "old" : "new";
    }
    return versions;
  }
};

// A kill after any step of an update's swap leaves a program under its name, and a plain start of
// it, as a scheduler makes, finds the installation whole: the old version, or the new one when
// the swap had finished.
TEST(UpdateSwapTest, AKillAfterAnyStepLeavesAProgramWhoseStartMakesTheInstallationWhole) {
  std::size_t steps = 0;
  {
    const StagedInstallation in;
    steps = InstallationSwap(in.dirs, in.names).StepsLeft();
  }
  for (std::size_t done = 0; done <= steps; ++done) {
    SCOPED_TRACE(done);
    const StagedInstallation in;
    {
      InstallationSwap swap(in.dirs, in.names);
      for (std::size_t step = 0; step < done; ++step) swap.Next();
    }
    ASSERT_TRUE(fs::is_regular_file(in.exe)) << "no program to start";

    const auto run = test::RunProcess(in.exe, {"?"}, {{"LC_ALL", "C.UTF-8"}});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(in.Versions(), in.Expected(done == steps))
        << Cp1250ToUtf8(test::ReadFileBytes(in.dir.path() / "bledy_Dravo.txt"));
    EXPECT_FALSE(fs::exists(in.dirs.Journal()));
  }
}

}  // namespace
}  // namespace kvx
