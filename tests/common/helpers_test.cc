#include "common/helpers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/program_version.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

TEST(FileVersion, NoneInAPlainOrMissingFile) {
  test::ScopedTempDir dir;
  std::ofstream(dir.path() / "plain.exe", std::ios::binary) << "no version here";
  std::string version = "stale";
  EXPECT_FALSE(GetFileVersionString(dir.path() / "plain.exe", version));
  EXPECT_EQ(version, "");
  version = "stale";
  EXPECT_FALSE(GetFileVersionString(dir.path() / "missing.exe", version));
  EXPECT_EQ(version, "");
}

// What the update check compares: the built program's version, and that of a newer build made from
// it the way the tests make one.
TEST(FileVersion, TheProgramAndANewerBuildOfIt) {
  std::string version;
  ASSERT_TRUE(GetFileVersionString(KVX_EXE_PATH, version));
  EXPECT_EQ(version, "3.0.0.0");

  test::ScopedTempDir dir;
  std::string bytes = test::ReadFileBytes(KVX_EXE_PATH);
  test::SetProgramVersion(bytes, "3.0.0.1");
  std::ofstream(dir.path() / "newer.exe", std::ios::binary) << bytes;
  ASSERT_TRUE(GetFileVersionString(dir.path() / "newer.exe", version));
  EXPECT_EQ(version, "3.0.0.1");
}

TEST(OsVersion, XpAndLaterOnly) {
  EXPECT_FALSE(IsVersionXPOrLater(5, 0));
  EXPECT_FALSE(IsVersionXPOrLater(4, 10));
  EXPECT_TRUE(IsVersionXPOrLater(5, 1));
  EXPECT_TRUE(IsVersionXPOrLater(5, 2));
  EXPECT_TRUE(IsVersionXPOrLater(6, 0));
}

}  // namespace
}  // namespace kvx
