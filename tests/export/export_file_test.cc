#include "export/export_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_files.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {


TEST(ExportFileName, PrefixPointOfSaleDayAndMoment) {
  const LocalTime made = MakeLocalTime(2014, 3, 6, 6, 30, 7);
  EXPECT_EQ(MakeExportFileName("KVX_SPRZ", "0012", MakeLocalTime(2014, 3, 5), made),
            "KVX_SPRZ_0012_20140305_20140306063007.xml");
  EXPECT_EQ(MakeExportFileName("KVX_SM", "12 A", MakeLocalTime(2014, 3, 5, 14, 0), made),
            "KVX_SM_12 A_20140305_20140306063007.xml");
  EXPECT_THROW(MakeExportFileName("KVX_SM", "a/../b", MakeLocalTime(2014, 3, 5), made),
               std::runtime_error);
}

TEST(ExportFileWriter, StreamsPiecesAsWindows1250UnderTheFinalNameOnlyWhenComplete) {
  test::ScopedTempDir dir;
  std::ofstream(dir.path() / "f.xml") << "older file of the same name";
  {
    ExportFileWriter writer(dir.path(), "f.tmp");
    const std::string text = "<A N=\"Żółć\"/>日";
    for (char c : text) writer.Append(std::string_view(&c, 1));  // every character split
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "f.xml"), "older file of the same name");
    writer.Commit("f.xml");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "f.xml"),
            std::string(kXmlDeclaration) + "<A N=\"\xaf\xf3\xb3\xe6\"/>?");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.tmp"));
}

TEST(ExportFileWriter, AbandonedFileLeavesNothing) {
  test::ScopedTempDir dir;
  {
    ExportFileWriter writer(dir.path(), "g.tmp");
    writer.Append("<KVX_SM>");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_THROW(ExportFileWriter(dir.path() / "missing", "h.tmp"), std::runtime_error);
}

}  // namespace
}  // namespace kvx
