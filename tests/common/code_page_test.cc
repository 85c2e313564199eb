/*
 * Tests the Windows-1250 conversions: whole strings from UTF-8 and back, the streaming
 * CodeConverter fed in pieces, the UTF-16 Cp1250Encoder writing into a caller-sized buffer, and
 * the UTF-8 character count and cut helpers. Several tests cut the input at every position, so
 * that what Feed or Encode holds between calls, and what Finish then flushes, must give the same
 * bytes as a one-shot conversion. A character outside the code page, a malformed byte or an
 * unfinished sequence each comes out as a single '?'.
 */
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

// Every byte is decoded and encoded again; only the five bytes listed end the round trip as "?",
// and every other byte comes back unchanged.
TEST(CodePage, EveryWindows1250ByteRoundTripsExceptTheUndefinedOnes) {
  for (int b = 0; b < 0x100; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string byte(1, static_cast<char>(b));
    const bool undefined = b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
    EXPECT_EQ(Utf8ToCp1250(Cp1250ToUtf8(byte)), undefined ? "?" : byte);
  }
}

TEST(CodePage, CharactersWithoutWindows1250FormBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1250("a€b"), "a\x80" "b");  // the euro sign exists in 1250
  // Each CJK character is three UTF-8 bytes but becomes one '?', not one per byte.
  EXPECT_EQ(Utf8ToCp1250("x日本y"), "x??y");
  // A lone invalid byte in the UTF-8 input also becomes exactly one '?'.
  EXPECT_EQ(Utf8ToCp1250("bad \xff byte"), "bad ? byte");
}

TEST(CodePage, SequencesSplitAcrossPiecesAreJoined) {
  const std::string text = "łódź ż";
  // The cut runs from 0 to size inclusive, so an empty first or last piece and cuts inside each
  // two-byte letter are all covered; Finish must follow the last Feed to flush anything held.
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
  // 0xc5 opens a two-byte sequence, so Feed holds it back; Finish, with nothing left to complete
  // it, writes '?'.
  converter.Feed("ab\xc5", out);
  converter.Finish(out);
  EXPECT_EQ(out, "ab?");
}

// Encode and Finish return how many bytes they wrote, and the running total n places each next
// write. MaxBytes of the whole text must cover both pieces plus anything Finish flushes.
std::string EncodeInTwoPieces(std::u16string_view text, std::size_t cut) {
  Cp1250Encoder encoder;
  std::string out(Cp1250Encoder::MaxBytes(text.size()) + 1, '\xff');
  std::size_t n = encoder.Encode(text.substr(0, cut), out.data());
  n += encoder.Encode(text.substr(cut), out.data() + n);
  n += encoder.Finish(out.data() + n);
  out.resize(n);
  return out;
}

TEST(CodePage, Utf16BecomesWindows1250WhereverThePiecesAreCut) {
  const struct {
    const char* name;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"Polish and the euro sign", u"Zażółć ŁÓŚ €", "Za\xbf\xf3\xb3\xe6 \xa3\xd3\x8c \x80"},
      {"no Windows-1250 form", u"x日y", "x?y"},
      {"surrogate pair", u"a😀b", "a?b"},
      {"NUL", std::u16string(u"\0a", 2), std::string("\0a", 2)},
      {"high half before a character", {u'a', 0xD800, u'b'}, "a?b"},
      {"low half alone", {0xDC00, u'c'}, "?c"},
      {"high half at the end", {u'a', 0xD800}, "a?"},
      {"high half before a pair", {0xD800, 0xD83D, 0xDE00}, "??"},
      {"empty", u"", ""},
      // Long ASCII runs go eight units at a time: others at each place in and after such a run.
      {"ASCII runs", u"abcdefghŁijklmnopqrsżtuvwxyz0123😀456789ABCDEFGHIJ\u007f\u0080KLMNOPQRSTUVWĄ",
       "abcdefgh\xa3ijklmnopqrs\xbftuvwxyz0123?456789ABCDEFGHIJ\x7f?KLMNOPQRSTUVW\xa5"},
      {"high half after a run",
       {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', 0xD83D, 0xDE00, u'j', u'k', u'l', u'm',
        u'n', u'o', u'p', u'q', u'r', 0xD800},
       "abcdefghi?jklmnopqr?"},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      EXPECT_EQ(EncodeInTwoPieces(c.text, cut), c.bytes);
    }
  }
}

// Utf8Length counts characters, not bytes: "żółw" is seven bytes but four characters. Utf8Left
// also counts characters, and a count past the end returns the whole string.
TEST(CodePage, CharacterCountAndCut) {
  EXPECT_EQ(Utf8Length("żółw"), 4u);
  EXPECT_EQ(Utf8Left("żółw", 2), "żó");
  EXPECT_EQ(Utf8Left("ab", 5), "ab");
}

}  // namespace
}  // namespace kvx
