#include <gtest/gtest.h>

#include <fstream>

#include "common/helpers.h"
#include "support/temp_dir.h"

// Linux: the version comes from the program's mark, found anywhere in the file.
namespace kvx {
namespace {

void WriteBinary(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(FileVersionMark, PlainDecimalsAsWritten) {
  test::ScopedTempDir dir;
  WriteBinary(dir.path() / "a.exe",
              std::string("MZ\0\0", 4) + "\x01KVX-FILE-VERSION\x02" + "2.10.0.5" +
                  std::string("\0tail", 5));
  std::string version;
  EXPECT_TRUE(GetFileVersionString(dir.path() / "a.exe", version));
  EXPECT_EQ(version, "2.10.0.5");
}

// The file is read in pieces: a mark anywhere, also across the edge of a piece, is found.
TEST(FileVersionMark, AtAnyPlaceOfALargeFile) {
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

}  // namespace
}  // namespace kvx
