/*
 * Converts text between UTF-8, UTF-16 and Windows-1250. A 65536-entry table, built once from the
 * 128 characters of the code page's upper half, maps each basic-plane code point to its byte.
 * CodeConverter's UTF-8 to Windows-1250 path and Cp1250Encoder both read it, while other encoding
 * pairs go to the platform's system converter. CodeConverter keeps unconsumed bytes in pending_
 * between Feed calls, so Finish must come last to flush them. The free functions wrap a one-shot
 * converter or scan UTF-8 by its continuation bytes.
 */
#include "common/code_page.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/utf16_text.h"

namespace kvx {
namespace {

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Compares whole names without regard to case: the four-iterator std::equal returns false when the
// lengths differ, so "UTF-8X" does not match "UTF-8".
bool SameName(const char* a, const char* b) {
  const std::string_view x(a), y(b);
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [&](char p, char q) { return lower(p) == lower(q); });
}

bool IsCp1250(const char* name) { return SameName(name, kCp1250); }
bool IsUtf8(const char* name) { return SameName(name, "UTF-8") || SameName(name, "UTF8"); }

// Windows-1250 is fixed: the characters of bytes 0x80-0xFF, 0 where the code page has none.
constexpr char16_t kCp1250HighHalf[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Which Windows-1250 byte stands for each code point of the basic plane, "?" where none does.
const unsigned char* Cp1250Table() {
  static const std::vector<unsigned char> table = [] {
    std::vector<unsigned char> t(0x10000, '?');
    for (int b = 0; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
    for (int b = 0x80; b < 0x100; ++b) {
      const char16_t unit = kCp1250HighHalf[b - 0x80];
      // Zero entries mark bytes with no character; skipping them keeps code point 0 mapped to byte
      // 0 instead of being overwritten by one of those bytes.
      if (unit != 0) t[unit] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return table.data();
}

}  // namespace

// A lead of 0xC2-0xDF starts two bytes, 0xE0-0xEF three and 0xF0-0xF4 four. Continuation bytes,
// the overlong leads 0xC0-0xC1 and 0xF5-0xFF give 1, and the caller treats that as one invalid
// byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// UTF-8 to Windows-1250 needs no converter of the system: the table does it alone.
CodeConverter::CodeConverter(const char* from, const char* to) : from_utf8_(IsUtf8(from)) {
  if (from_utf8_ && IsCp1250(to)) {
    table_ = Cp1250Table();
  } else {
    cd_ = OpenSystemConverter(from, to);
  }
}

CodeConverter::~CodeConverter() {
  if (cd_) CloseSystemConverter(cd_);
}

void CodeConverter::Feed(std::string_view in, std::string& out) {
  pending_.append(in);
  ConvertBuffered(out, false);
}

// Call once after the last Feed. With final set, a held incomplete sequence becomes "?" instead of
// waiting, and the system converter then writes any closing shift bytes.
void CodeConverter::Finish(std::string& out) {
  ConvertBuffered(out, true);
  if (cd_) FinishSystemConverter(out);
}

void CodeConverter::ConvertByTable(std::string& out, bool final) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data());
  const std::size_t size = pending_.size();
  std::size_t i = 0;
  out.reserve(out.size() + size);
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(lead);
    // A sequence cut off by the end of the buffer is held back only if every byte present so far
    // is a continuation byte. Otherwise it is invalid already and is handled below as one "?".
    if (i + length > size && length > 1) {
      bool prefix_ok = true;
      for (std::size_t k = i + 1; k < size; ++k) prefix_ok &= (bytes[k] & 0xC0) == 0x80;
      if (!final && prefix_ok) break;  // the rest comes with the next piece
    }
    std::uint32_t cp = 0;
    std::size_t used = 1;
    bool valid = length > 1 && i + length <= size;
    if (valid) {
      // The mask keeps the lead's payload bits. Example: 0xC5 0x82 has length 2, mask 0xFF >> 3 =
      // 0x1F, cp = 0x05, then (0x05 << 6) | 0x02 = 0x142.
      cp = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) {
        valid &= (bytes[i + k] & 0xC0) == 0x80;
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
      }
      // On a bad continuation byte only the lead is consumed and becomes "?", so the byte that
      // broke the sequence is read again as a possible new lead.
      if (valid) used = length;
    }
    // An overlong form of NUL is no character.
    out += valid && cp != 0 && cp < 0x10000 ? static_cast<char>(table_[cp]) : '?';
    // used spans the whole sequence when it was valid, so a four-byte sequence above the basic
    // plane, which the table cannot hold, yields a single "?".
    i += used;
  }
  pending_.erase(0, i);
}

void CodeConverter::ConvertBuffered(std::string& out, bool final) {
  if (table_) {
    ConvertByTable(out, final);
    return;
  }
  ConvertBySystem(out, final);
}

namespace {

// Eight units below 0x80, which Windows-1250 keeps as they are.
bool IsAsciiBlock(const char16_t* in) {
  std::uint64_t first, second;
  std::memcpy(&first, in, sizeof first);
  std::memcpy(&second, in + 4, sizeof second);
  // The mask has 0xFF80 in every 16-bit lane, so it finds any unit at or above 0x80 whatever the
  // byte order; e.g. a block holding 0x00E9 fails, while eight units of 0x0041 pass.
  return ((first | second) & 0xFF80FF80FF80FF80u) == 0;
}

}  // namespace

Cp1250Encoder::Cp1250Encoder() : table_(Cp1250Table()) {}

std::size_t Cp1250Encoder::Encode(std::u16string_view piece, char* out) {
  const char16_t* in = piece.data();
  const char16_t* const end = in + piece.size();
  char* o = out;
  if (pending_high_ && in != end) {
    // One "?" for the pair, or for the lone high half before an ordinary character.
    *o++ = '?';
    if (IsLowSurrogate(*in)) ++in;
    pending_high_ = false;
  }
  while (in != end) {
    // Runs of ASCII, most of any document, go eight units at a time: the compiler turns the copy
    // into a few vector instructions.
    while (end - in >= 8 && IsAsciiBlock(in)) {
      for (int k = 0; k < 8; ++k) o[k] = static_cast<char>(in[k]);
      in += 8;
      o += 8;
    }
    if (in == end) break;
    const char16_t u = *in++;
    if (!IsSurrogate(u)) {
      *o++ = static_cast<char>(table_[u]);
      continue;
    }
    // A high surrogate followed by its low half gives one "?" for the pair. A high surrogate
    // followed by anything else gives "?" and leaves that unit for the next turn, and a lone low
    // surrogate falls straight to "?".
    if (u < 0xDC00) {
      if (in == end) {
        pending_high_ = true;  // its low half comes with the next piece
        break;
      }
      if (IsLowSurrogate(*in)) ++in;
    }
    *o++ = '?';
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Cp1250Encoder::Finish(char* out) {
  if (!pending_high_) return 0;
  pending_high_ = false;
  *out = '?';
  return 1;
}

namespace {

std::string Convert(std::string_view in, const char* from, const char* to) {
  CodeConverter converter(from, to);
  std::string out;
  out.reserve(in.size());
  converter.Feed(in, out);
  converter.Finish(out);
  return out;
}

}  // namespace

std::string Utf8ToCp1250(std::string_view utf8) { return Convert(utf8, "UTF-8", kCp1250); }

std::string Cp1250ToUtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char16_t unit = byte < 0x80 ? byte : kCp1250HighHalf[byte - 0x80];
    // A byte the code page leaves undefined is no character.
    units += byte < 0x80 || unit != 0 ? unit : u'?';
  }
  return Utf16ToUtf8(units);
}

std::string Utf8ToEncoding(std::string_view utf8, const std::string& encoding) {
  if (IsUtf8(encoding.c_str())) return std::string(utf8);
  return Convert(utf8, "UTF-8", encoding.c_str());
}

std::size_t Utf8Length(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

std::string Utf8Left(std::string_view utf8, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Returns the text before the start of character max_chars + 1: "abc" with max_chars 2 gives
    // "ab", max_chars 0 gives "", and a shorter text comes back whole.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == max_chars) {
      return std::string(utf8.substr(0, i));
    }
  }
  return std::string(utf8);
}

}  // namespace kvx
