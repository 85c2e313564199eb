#include "export/export_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/utf16_text.h"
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
}

TEST(ExportFileName, PointOfSaleMustBeASingleName) {
  const struct {
    const char* id_ps;
    bool allowed;
  } cases[] = {
      {"0012", true},   {"A..B", true},  {"..A", true},     {"A.", true},   {".", false},
      {"..", false},    {"a/b", false},  {"a\\b", false},  {"a/../b", false},
      {"a\rb", false}, {"a\nb", false}, {"a\x7f", false}, {"a\tb", false},
  };
  const LocalTime day = MakeLocalTime(2014, 3, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id_ps);
    if (c.allowed) {
      EXPECT_NO_THROW(MakeExportFileName("KVX_SM", c.id_ps, day, day));
    } else {
      EXPECT_THROW(MakeExportFileName("KVX_SM", c.id_ps, day, day), std::runtime_error);
    }
  }
}

// Names read back from a directory: only the point of sale's own export and temporary files, never
// those of a point of sale whose ID_PS merely begins with it.
TEST(ExportFileName, ReadsBackThePointOfSalesOwnNamesOnly) {
  enum Kind { kOther, kExport, kTemp };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"KVX_PAYBACK_0012_20140305_20140306063007.xml", kExport},
      {"KVX_SM_0012_20140305_20140306063007.xml", kExport},
      {"KVX_SM_0012_1_20140305_20140306063007.xml", kOther},
      {"KVX_SM_00123_20140305_20140306063007.xml", kOther},
      {"KVX_XX_0012_20140305_20140306063007.xml", kOther},
      {"KVX_SM_0012_20140305_20140306063007.xml.part", kOther},
      {"KVX_SM_0012_20140305_2014030606300.xml", kOther},
      {"KVX_SM_0012_2014030a_20140306063007.xml", kOther},
      {"KVX_CE_0012_00112233aabbccdd.tmp", kTemp},
      {"KVX_CE_0012_1_00112233aabbccdd.tmp", kOther},
      {"KVX_CE_0012_00112233AABBCCDD.tmp", kOther},
      {"KVX_CE_0012_00112233aabbccd.tmp", kOther},
      {"KVX_CE_0012_00112233aabbccdd.tmp.xml", kOther},
      {"dane_0012_00112233aabbccdd.tmp", kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseExportFileName(c.name, "0012").has_value(), c.kind == kExport);
    EXPECT_EQ(IsExportTempFileName(c.name, "0012"), c.kind == kTemp);
  }

  const auto parts = ParseExportFileName("KVX_DS_0012_1_20140305_20140306063007.xml", "0012_1");
  ASSERT_TRUE(parts);
  EXPECT_EQ(kExportFilePrefixes[parts->kind], "KVX_DS");
  EXPECT_EQ(parts->day, "20140305");
  EXPECT_EQ(parts->moment, "20140306063007");
}

TEST(ExportFileWriter, StreamsPiecesAsWindows1250UnderTheFinalNameOnlyWhenComplete) {
  test::ScopedTempDir dir;
  std::ofstream(dir.path() / "f.xml") << "older file of the same name";
  {
    ExportFileWriter writer(dir.path(), "f");
    const std::u16string text = u"<A N=\"Żółć\"/>日😀";
    // Every unit a piece of its own: the surrogate pair is split between two.
    for (char16_t c : text) writer.Append(std::u16string_view(&c, 1));
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "f.xml"), "older file of the same name");
    writer.Commit("f.xml");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "f.xml"),
            "<?xml version=\"1.0\" encoding=\"Windows-1250\"?><A N=\"\xaf\xf3\xb3\xe6\"/>??");
  EXPECT_EQ(test::FilesIn(dir.path()), std::vector<std::string>{"f.xml"});
}

// Every code unit, lone surrogate halves (one at the very end) and pairs among them, in small
// pieces that cut pairs and then in one piece larger than the writer's buffer: the bytes are those
// of the document taken as UTF-8 and converted to Windows-1250.
TEST(ExportFileWriter, BytesEqualThoseOfTheDocumentConvertedAsUtf8) {
  std::u16string text;
  for (char32_t round = 0; round < 6; ++round) {
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
      text += static_cast<char16_t>(u);
      if (u % 50 == round) text += u"😀";
    }
  }
  text += u'\xD800';  // a lone high half ends the document
  test::ScopedTempDir dir;
  ExportFileWriter writer(dir.path(), "all");
  const std::u16string_view all(text);
  std::size_t at = 0;
  for (std::size_t size = 1; at < 100000; at += size, size = size % 7 + 1) {
    writer.Append(all.substr(at, size));
  }
  writer.Append(all.substr(at));
  writer.Commit("all.xml");
  const std::string expected = std::string(kXmlDeclaration) + Utf8ToCp1250(Utf16ToUtf8(text));
  const std::string written = test::ReadFileBytes(dir.path() / "all.xml");
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "first difference at byte "
                                   << std::mismatch(written.begin(), written.end(),
                                                    expected.begin(), expected.end())
                                              .first - written.begin();
}

// Two writers of the same kind and point of sale (two programs sharing the directory) never write
// into one temporary file.
TEST(ExportFileWriter, WritersOfTheSameStemKeepApart) {
  test::ScopedTempDir dir;
  std::ofstream(dir.path() / "KVX_SM_1.tmp") << "left by an older version";
  ExportFileWriter first(dir.path(), "KVX_SM_1");
  ExportFileWriter second(dir.path(), "KVX_SM_1");
  first.Append(std::u16string(100000, u'a'));
  second.Append(u"b");
  second.Commit("b.xml");
  first.Commit("a.xml");
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "a.xml"),
            std::string(kXmlDeclaration) + std::string(100000, 'a'));
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "b.xml"), std::string(kXmlDeclaration) + "b");
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "KVX_SM_1.tmp"), "left by an older version");
}

TEST(ExportFileWriter, AbandonedFileLeavesNothing) {
  test::ScopedTempDir dir;
  {
    ExportFileWriter writer(dir.path(), "g");
    writer.Append(u"<KVX_SM>");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_THROW(ExportFileWriter(dir.path() / "missing", "h"), std::runtime_error);
}

}  // namespace
}  // namespace kvx
