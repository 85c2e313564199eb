#include "common/code_page.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

TEST(CodePage, PolishTextBecomesWindows1250BytesAndBack) {
  const std::string polish = "Zażółć ŁÓŚ";
  const std::string bytes = Utf8ToCp1250(polish);
  EXPECT_EQ(bytes, "\x5a\x61\xbf\xf3\xb3\xe6\x20\xa3\xd3\x8c");
  EXPECT_EQ(Cp1250ToUtf8(bytes), polish);
}

TEST(CodePage, CharactersWithoutWindows1250FormBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1250("a€b"), "a\x80" "b");  // the euro sign exists in 1250
  EXPECT_EQ(Utf8ToCp1250("x日本y"), "x??y");
  EXPECT_EQ(Utf8ToCp1250("bad \xff byte"), "bad ? byte");
}

TEST(CodePage, SequencesSplitAcrossPiecesAreJoined) {
  const std::string text = "łódź ż";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    CodeConverter converter("UTF-8", kCp1250);
    std::string out;
    converter.Feed(text.substr(0, cut), out);
    converter.Feed(text.substr(cut), out);
    converter.Finish(out);
    EXPECT_EQ(out, Utf8ToCp1250(text)) << "cut at " << cut;
  }
}

TEST(CodePage, TruncatedSequenceAtTheEndBecomesQuestionMark) {
  CodeConverter converter("UTF-8", kCp1250);
  std::string out;
  converter.Feed("ab\xc5", out);
  converter.Finish(out);
  EXPECT_EQ(out, "ab?");
}

TEST(CodePage, CharacterCountAndCut) {
  EXPECT_EQ(Utf8Length("żółw"), 4u);
  EXPECT_EQ(Utf8Left("żółw", 2), "żó");
  EXPECT_EQ(Utf8Left("ab", 5), "ab");
}

}  // namespace
}  // namespace kvx
