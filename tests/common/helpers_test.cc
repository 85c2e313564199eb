#include "common/helpers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kvx {
namespace {

void WriteBinary(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(FileVersion, ReadsTheMarkOrReportsNone) {
  test::ScopedTempDir dir;
  std::string version = "stale";
  WriteBinary(dir.path() / "a.exe",
              std::string("MZ\0\0", 4) + "\x01KVX-FILE-VERSION\x02" + "2.10.0.5" +
                  std::string("\0tail", 5));
  EXPECT_TRUE(GetFileVersionString(dir.path() / "a.exe", version));
  EXPECT_EQ(version, "2.10.0.5");

  WriteBinary(dir.path() / "plain.exe", "no mark here");
  EXPECT_FALSE(GetFileVersionString(dir.path() / "plain.exe", version));
  EXPECT_EQ(version, "");
  EXPECT_FALSE(GetFileVersionString(dir.path() / "missing.exe", version));
}

TEST(FileVersion, TheProgramCarriesItsVersion) {
  std::string version;
  ASSERT_TRUE(GetFileVersionString(KVX_EXE_PATH, version));
  EXPECT_EQ(version, "3.0.0.0");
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
