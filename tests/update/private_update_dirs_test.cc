#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/installation_files.h"
#include "support/temp_dir.h"
#include "update/installation_swap.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
};

// The update's directories are the program user's alone, whatever umask the program runs with:
// whoever else could write them could choose what the next start puts in place.
TEST(PrivateUpdateDirs, StagingAndBackupAreTheProgramUsersAlone) {
  const test::ScopedTempDir temp;
  const UpdateDirs dirs{temp.path()};
  test::WriteFiles(temp.path(), {{"prog", "stary"}});
  {
    const ScopedUmask open_to_all(0);
    PrepareStaging(dirs);
    test::WriteFiles(dirs.Staging(), {{"prog", "nowy"}});
    SwapIntoInstallation(dirs, {"prog"});
  }
  EXPECT_EQ(fs::symlink_status(dirs.Staging()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::symlink_status(dirs.Backup()).permissions(), fs::perms::owner_all);
}

}  // namespace
}  // namespace kvx
