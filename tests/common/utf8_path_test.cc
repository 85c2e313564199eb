#include "common/utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// A directory named in Polish must be that name on disk, whatever the system's code page.
TEST(Utf8Path, PolishNamesReachTheFileSystemUnchanged) {
  test::ScopedTempDir dir;
  const std::string name = "Łódź żółć";
  const std::filesystem::path path = dir.path() / PathFromUtf8(name);
  std::filesystem::create_directory(path);
  std::ofstream(path / PathFromUtf8("plik.xml")) << "x";
  EXPECT_EQ(Utf8FromPath(path.filename()), name);
  EXPECT_EQ(test::FilesIn(dir.path()), std::vector<std::string>{name});
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(Utf8FromPath(path)) / "plik.xml"));
}

}  // namespace
}  // namespace kvx
