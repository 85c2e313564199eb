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

// The file is read in pieces: a mark anywhere, also across the edge of a piece, is found.
TEST(FileVersion, MarkAtAnyPlaceOfALargeFile) {
  test::ScopedTempDir dir;
  const std::string mark = std::string("\x01KVX-FILE-VERSION\x02") + "3.1.2.4";
  for (std::size_t offset : {std::size_t{0}, std::size_t{65536 - 10}, std::size_t{65536 - 20},
                             std::size_t{65536}, std::size_t{3 * 65536 + 7}}) {
    SCOPED_TRACE(offset);
    WriteBinary(dir.path() / "big.exe",
                std::string(offset, 'x') + mark + std::string(1, '\0') + std::string(70000, 'y'));
    std::string version;
    EXPECT_TRUE(GetFileVersionString(dir.path() / "big.exe", version));
    EXPECT_EQ(version, "3.1.2.4");
  }
  // A mark at the very end, without its NUL, still gives its text.
  WriteBinary(dir.path() / "end.exe", std::string(65530, 'x') + mark);
  std::string version;
  EXPECT_TRUE(GetFileVersionString(dir.path() / "end.exe", version));
  EXPECT_EQ(version, "3.1.2.4");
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
