/*
 * Encodes server-side TDS messages and decodes client requests for the test server. A Writer
 * collects little-endian bytes and knows the negotiated version. The token writers (login reply,
 * errors, DONE, column metadata, rows, return values) check that version to choose 7.2+ layouts,
 * or to fall back to NTEXT/TEXT for older sessions. A Reader walks one payload and throws
 * ProtocolError on any read past its end. In the other direction, PreloginEncryption, ParseLogin7,
 * ParseSqlBatch and ParseRpc turn payloads into strings and typed parameters, and ReadParamValue
 * converts each TYPE_INFO and value into a TdsValue. Text moves between UTF-8, UTF-16 and code
 * page 1250 through local helpers.
 */
#include "support/tds_protocol.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "common/code_page.h"

namespace kvx::test::tds {
namespace {

// Maximum length announced in the four-byte length field of NTEXT and TEXT TYPE_INFO.
constexpr std::uint32_t kNTextMaxLength = 0x7FFFFFFE;
// PLP total length that marks a NULL value: WriteValue emits it for null MAX columns and ReadPlp
// compares against it.
constexpr std::uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFull;
// Largest chunk WritePlp emits, so a 20000-byte value goes out as chunks of 8000, 8000 and 4000,
// then the zero terminator.
constexpr std::size_t kPlpChunk = 8000;

// Encodes one code point as 1 to 4 UTF-8 bytes chosen by its range; U+0141 is below 0x800, so it
// becomes 0xC5 0x81.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Byte length of the UTF-8 sequence starting with lead (1 for stray bytes).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  // Continuation bytes 0x80–0xBF and bytes from 0xF8 also count as length 1, so callers that step
  // by this length always advance.
  return 1;
}

// UTF-8 to the UTF-16LE bytes the wire carries, low byte of each unit first; "A" becomes 0x41
// 0x00.
std::string Utf16Bytes(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  std::string bytes;
  bytes.reserve(u.size() * 2);
  for (const char16_t c : u) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Text for the text-typed columns: integers in decimal, booleans as 1 or 0, and any other
// alternative (null, time) as an empty string.
std::string TextOf(const TdsValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "1" : "0";
  return {};
}

// Days since 1900-01-01 and 1/300 s ticks, the DATETIME layout.
void WriteDateTimeValue(Writer& w, LocalTime t) {
  using namespace std::chrono;
  const auto base = local_days(year(1900) / January / 1);
  const auto day = floor<days>(t);
  // The count is multiplied by 300, turning seconds into 1/300 s ticks; 13:30:00 is 48600 and so
  // 14580000 ticks.
  const auto seconds_of_day = (t - day).count();
  // The day count goes through int32, so a date before 1900 lands in the unsigned field as its
  // two's complement.
  w.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>((day - base).count())));
  w.U32(static_cast<std::uint32_t>(seconds_of_day * 300));
}

// Returns -1 for any non-hex character, which GuidBytes relies on to drop braces and dashes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The GUID text's bytes in wire order: the first three groups little-endian.
std::string GuidBytes(const std::string& text) {
  // Only hex digits are kept, so braces and dashes in any layout are ignored; exactly 32 digits
  // must remain or invalid_argument is thrown.
  std::string hex;
  for (const char c : text) {
    if (HexDigit(c) >= 0) hex += c;
  }
  if (hex.size() != 32) throw std::invalid_argument("not a GUID: " + text);
  std::string raw;
  for (std::size_t i = 0; i < 32; i += 2) {
    raw += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
  }
  std::string wire = raw;
  // Reverses bytes 0–3 and swaps 4–5 and 6–7; the last eight bytes keep their order.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) wire[i] = raw[order[i]];
  return wire;
}

// Inverse of GuidBytes: applies the same reordering (it is its own inverse) and prints uppercase
// hex with dashes before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 layout. The view must hold at
// least 16 bytes.
std::string GuidText(std::string_view wire) {
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const auto b = static_cast<unsigned char>(wire[order[i]]);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Only the monostate alternative is null; an empty string is a value.
bool IsNull(const TdsValue& v) { return std::holds_alternative<std::monostate>(v); }

// NVARCHAR(MAX) is a 7.2 type: older sessions get NTEXT as SQL Server does.
TdsType EffectiveType(TdsType type, const Writer& w) {
  if (w.Tds72Plus()) return type;
  if (type == TdsType::kNVarCharMax) return TdsType::kNText;
  // A raw VARCHAR(MAX) falls back to TEXT the same way; WriteValue still receives the original
  // type and uses it to keep those bytes unconverted.
  if (type == TdsType::kVarCharMaxRaw) return TdsType::kText;
  return type;
}

bool IsTextOrNText(TdsType type) { return type == TdsType::kNText || type == TdsType::kText; }

// PLP layout: the 8-byte total, then chunks each led by a 4-byte length, then a zero length as
// terminator. Empty input gives total 0 followed at once by the terminator.
void WritePlp(Writer& w, std::string_view bytes) {
  w.U64(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += kPlpChunk) {
    const auto piece = bytes.substr(i, kPlpChunk);
    w.U32(static_cast<std::uint32_t>(piece.size()));
    w.Bytes(piece);
  }
  w.U32(0);
}

// TEXT/NTEXT value: a 16-byte text pointer filled with 0x01, an 8-byte zero timestamp, then the
// 4-byte byte length and the bytes.
void WriteTextPointerValue(Writer& w, std::string_view bytes) {
  w.U8(16);
  w.Bytes(std::string(16, '\x01'));
  w.Bytes(std::string(8, '\0'));
  w.U32(static_cast<std::uint32_t>(bytes.size()));
  w.Bytes(bytes);
}

// TYPE_INFO after the version fallback: fixed types carry only their length, VARCHAR/NVARCHAR a
// two-byte maximum in bytes plus the collation, MAX types 0xFFFF, and TEXT/NTEXT a four-byte
// maximum. NVARCHAR(50) therefore announces 100 bytes.
void WriteTypeInfo(Writer& w, TdsType type, int size) {
  switch (EffectiveType(type, w)) {
    case TdsType::kInt:
      w.U8(0x26), w.U8(4);
      break;
    case TdsType::kBit:
      w.U8(0x68), w.U8(1);
      break;
    case TdsType::kDateTime:
      w.U8(0x6F), w.U8(8);
      break;
    case TdsType::kUniqueIdentifier:
      w.U8(0x24), w.U8(16);
      break;
    case TdsType::kVarChar:
      w.U8(0xA7), w.U16(static_cast<std::uint16_t>(size)), w.Bytes(kCollation);
      break;
    case TdsType::kNVarChar:
      w.U8(0xE7), w.U16(static_cast<std::uint16_t>(size * 2)), w.Bytes(kCollation);
      break;
    case TdsType::kNVarCharMax:
      w.U8(0xE7), w.U16(0xFFFF), w.Bytes(kCollation);
      break;
    case TdsType::kNText:
      w.U8(0x63), w.U32(kNTextMaxLength), w.Bytes(kCollation);
      break;
    case TdsType::kText:
      w.U8(0x23), w.U32(kNTextMaxLength), w.Bytes(kCollation);
      break;
    case TdsType::kVarCharMaxRaw:
      w.U8(0xA7), w.U16(0xFFFF), w.Bytes(kCollation);
      break;
  }
}

// Table name after NTEXT/TEXT TYPE_INFO: from 7.2 it is prefixed by a one-byte part count (one
// part here), before that it is a single US_VARCHAR.
void WriteNTextTableName(Writer& w) {
  if (w.Tds72Plus()) {
    w.U8(1);
    w.UsVarChar("t");
  } else {
    w.UsVarChar("t");
  }
}

// Text pointer, timestamp, then the text: WriteTextPointerValue for text already in UTF-16.
void WriteNTextValue(Writer& w, std::u16string_view text) {
  w.U8(16);
  w.Bytes(std::string(16, '\x01'));
  w.Bytes(std::string(8, '\0'));
  w.U32(static_cast<std::uint32_t>(text.size() * 2));
  w.Utf16(text);
}

// Null is a zero length byte for fixed types and TEXT, 0xFFFF for VARCHAR/NVARCHAR, and the PLP
// null marker for MAX types. The variant alternative is chosen by the column type, so a value of
// another alternative makes std::get throw std::bad_variant_access.
void WriteValue(Writer& w, TdsType type, int size, const TdsValue& value) {
  const bool null = IsNull(value);
  switch (EffectiveType(type, w)) {
    case TdsType::kInt:
      if (null) return w.U8(0);
      w.U8(4);
      // A bool or int64 is cast to 32 bits; -1 goes out as FF FF FF FF.
      w.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(
          std::holds_alternative<bool>(value) ? std::get<bool>(value) : std::get<std::int64_t>(value))));
      return;
    case TdsType::kBit:
      if (null) return w.U8(0);
      w.U8(1);
      w.U8(std::holds_alternative<bool>(value) ? std::get<bool>(value)
                                               : std::get<std::int64_t>(value) != 0);
      return;
    case TdsType::kDateTime:
      if (null) return w.U8(0);
      w.U8(8);
      return WriteDateTimeValue(w, std::get<LocalTime>(value));
    case TdsType::kUniqueIdentifier:
      if (null) return w.U8(0);
      w.U8(16);
      return w.Bytes(GuidBytes(std::get<std::string>(value)));
    case TdsType::kVarChar: {
      if (null) return w.U16(0xFFFF);
      // Converted to code page 1250 and then cut to size bytes, which is size characters in that
      // single-byte encoding.
      std::string bytes = kvx::Utf8ToCp1250(TextOf(value));
      bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size)));
      w.U16(static_cast<std::uint16_t>(bytes.size()));
      return w.Bytes(bytes);
    }
    case TdsType::kNVarChar: {
      if (null) return w.U16(0xFFFF);
      std::string bytes = Utf16Bytes(TextOf(value));
      // Cut to size * 2 bytes: NVARCHAR(10) keeps at most 20 bytes, that is 10 UTF-16 units.
      bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size) * 2));
      w.U16(static_cast<std::uint16_t>(bytes.size()));
      return w.Bytes(bytes);
    }
    case TdsType::kNVarCharMax:
      if (null) return w.U64(kPlpNull);
      return WritePlp(w, Utf16Bytes(TextOf(value)));
    case TdsType::kVarCharMaxRaw:
      if (null) return w.U64(kPlpNull);
      // Raw MAX text goes out byte for byte, with no code-page conversion.
      return WritePlp(w, TextOf(value));
    case TdsType::kNText:
      if (null) return w.U8(0);
      return WriteTextPointerValue(w, Utf16Bytes(TextOf(value)));
    case TdsType::kText:
      if (null) return w.U8(0);
      // Before TDS 7.2 a raw VARCHAR(MAX) arrives here: its bytes stay as they are.
      return WriteTextPointerValue(w, type == TdsType::kVarCharMaxRaw
                                          ? TextOf(value)
                                          : kvx::Utf8ToCp1250(TextOf(value)));
  }
}

// The table index is the ProcID, so 10 gives sp_executesql; 0 or anything above 15 gets the
// synthetic name sp_procid_<n>.
std::string ProcIdName(std::uint16_t id) {
  static const char* names[] = {"",           "sp_cursor",        "sp_cursoropen",
                                "sp_cursorprepare", "sp_cursorexecute", "sp_cursorprepexec",
                                "sp_cursorunprepare", "sp_cursorfetch", "sp_cursoroption",
                                "sp_cursorclose", "sp_executesql",  "sp_prepare",
                                "sp_execute", "sp_prepexec",        "sp_prepexecrpc",
                                "sp_unprepare"};
  if (id < std::size(names) && id > 0) return names[id];
  return "sp_procid_" + std::to_string(id);
}

std::string DecodeNarrow(std::string_view bytes) { return kvx::Cp1250ToUtf8(bytes); }

// UTF-16LE bytes to UTF-8; with an odd byte count, the last byte is dropped because only size / 2
// units are built.
std::string DecodeWide(std::string_view bytes) {
  std::u16string u(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(u);
}

// Appends chunks until a zero-length chunk ends the value, and sets null when the total equals the
// null marker. The announced total is not compared with the bytes received.
std::string ReadPlp(Reader& r, bool& null) {
  const std::uint64_t total = r.U64();
  null = total == kPlpNull;
  std::string bytes;
  if (null) return bytes;
  for (;;) {
    const std::uint32_t chunk = r.U32();
    if (chunk == 0) break;
    bytes.append(r.Bytes(chunk));
  }
  return bytes;
}

// DATE and DATETIME2 count days from 0001-01-01; seconds add the time of day.
LocalTime FromDays(std::int64_t days_since_0001, std::int64_t seconds) {
  using namespace std::chrono;
  return local_days(year(1) / January / 1) + days(days_since_0001) + std::chrono::seconds(seconds);
}

// Reads len little-endian bytes and sign-extends from the top bit of the last one, so FE FF with
// len 2 gives -2; len 8 needs no extension.
std::int64_t ReadIntBytes(Reader& r, std::size_t len) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v |= std::uint64_t(r.U8()) << (8 * i);
  if (len < 8 && (v >> (8 * len - 1)) & 1) v |= ~0ull << (8 * len);
  return static_cast<std::int64_t>(v);
}

// One parameter's TYPE_INFO and value.
TdsValue ReadParamValue(Reader& r, std::uint8_t type) {
  switch (type) {
    case 0x26: {  // INTN
      // Skips the maximum length from TYPE_INFO; the actual length byte follows, and 0 means null.
      r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      return ReadIntBytes(r, len);
    }
    // Fixed-length types have no length byte and cannot be null; TINYINT is unsigned, so it is not
    // sign-extended.
    case 0x30: return std::int64_t(r.U8());                      // TINYINT
    case 0x34: return ReadIntBytes(r, 2);                        // SMALLINT
    case 0x38: return ReadIntBytes(r, 4);                        // INT
    case 0x7F: return ReadIntBytes(r, 8);                        // BIGINT
    case 0x32: return r.U8() != 0;                               // BIT
    case 0x68: {                                                 // BITN
      r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      return r.U8() != 0;
    }
    case 0x6F: {  // DATETIMN
      r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      using namespace std::chrono;
      const auto base = local_days(year(1900) / January / 1);
      // A 4-byte value is SMALLDATETIME: unsigned days and minutes since 1900-01-01.
      if (len == 4) {
        const std::uint16_t d = r.U16();
        const std::uint16_t minutes = r.U16();
        return LocalTime(base + days(d) + std::chrono::minutes(minutes));
      }
      const auto d = static_cast<std::int32_t>(r.U32());
      const std::uint32_t ticks = r.U32();
      // Ticks of 1/300 s are reduced to whole seconds and the remainder is dropped; 450 ticks give
      // 1 s.
      return LocalTime(base + days(d) + std::chrono::seconds(ticks / 300));
    }
    case 0x28: {  // DATEN
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      // Three bytes of days since 0001-01-01; the mask undoes ReadIntBytes' sign extension, since
      // the day count is unsigned.
      return FromDays(ReadIntBytes(r, 3) & 0xFFFFFF, 0);
    }
    case 0x2A: {  // DATETIME2N
      const std::uint8_t scale = r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      // The last three bytes are the date, so the time takes len minus 3 bytes, 3 to 5 depending
      // on scale.
      const std::size_t time_len = len - 3;
      std::uint64_t ticks = 0;
      for (std::size_t i = 0; i < time_len; ++i) ticks |= std::uint64_t(r.U8()) << (8 * i);
      std::uint64_t per_second = 1;
      // 10^scale ticks per second, with fractions dropped: at scale 3, 45296789 ticks are 45296 s,
      // which is 12:34:56.
      for (int i = 0; i < scale; ++i) per_second *= 10;
      const std::int64_t day = ReadIntBytes(r, 3) & 0xFFFFFF;
      return FromDays(day, static_cast<std::int64_t>(ticks / per_second));
    }
    case 0x24: {  // GUID
      r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      return GuidText(r.Bytes(16));
    }
    // Text and binary types share one layout: a two-byte maximum, five collation bytes for text
    // only, then PLP data when the maximum is 0xFFFF, or else a two-byte length where 0xFFFF means
    // null. Wide types decode as UTF-16, narrow ones from code page 1250, and binary comes back
    // raw.
    case 0xE7: case 0xEF: case 0xA7: case 0xAF: case 0xA5: case 0xAD: {
      const std::uint16_t max = r.U16();
      const bool wide = type == 0xE7 || type == 0xEF;
      const bool binary = type == 0xA5 || type == 0xAD;
      if (!binary) r.Skip(5);
      std::string bytes;
      if (max == 0xFFFF) {
        bool null = false;
        bytes = ReadPlp(r, null);
        if (null) return std::monostate{};
      } else {
        const std::uint16_t len = r.U16();
        if (len == 0xFFFF) return std::monostate{};
        bytes = std::string(r.Bytes(len));
      }
      if (binary) return bytes;
      return wide ? DecodeWide(bytes) : DecodeNarrow(bytes);
    }
    case 0x63: case 0x23: {  // NTEXT, TEXT
      // Skips the four-byte maximum and the collation; the value has a four-byte length, and all
      // ones means null.
      r.U32();
      r.Skip(5);
      const std::uint32_t len = r.U32();
      if (len == 0xFFFFFFFF) return std::monostate{};
      const auto bytes = r.Bytes(len);
      return type == 0x63 ? DecodeWide(bytes) : DecodeNarrow(bytes);
    }
    case 0x6D: {  // FLTN
      r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      if (len == 4) {
        float f;
        std::memcpy(&f, r.Bytes(4).data(), 4);
        // Floats come back as std::to_string text with six decimals, so 1.5 becomes "1.500000".
        return std::to_string(f);
      }
      double d;
      std::memcpy(&d, r.Bytes(8).data(), 8);
      return std::to_string(d);
    }
    case 0x6A: case 0x6C: {  // DECIMALN, NUMERICN
      // Maximum length and precision are skipped; only scale shapes the result.
      r.U8();
      r.U8();
      const std::uint8_t scale = r.U8();
      const std::uint8_t len = r.U8();
      if (len == 0) return std::monostate{};
      // A sign byte of 1 means positive and anything else negative; the remaining len - 1 bytes
      // are the little-endian magnitude.
      const bool positive = r.U8() == 1;
      unsigned __int128 v = 0;
      for (std::size_t i = 0; i + 1 < len; ++i) v |= static_cast<unsigned __int128>(r.U8()) << (8 * i);
      std::string digits;
      // The magnitude becomes decimal digits, left-padded so that a digit precedes the point:
      // magnitude 5 at scale 2 becomes "005" and then "0.05".
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
      } while (v != 0);
      while (digits.size() <= scale) digits.insert(digits.begin(), '0');
      if (scale > 0) digits.insert(digits.size() - scale, ".");
      // Whole numbers of up to 18 digits come back as int64; longer ones, and any with a scale,
      // stay text with a leading minus when negative.
      if (scale == 0 && digits.size() < 19) {
        return std::int64_t(std::stoll(digits)) * (positive ? 1 : -1);
      }
      return (positive ? "" : "-") + digits;
    }
    default:
      throw ProtocolError("unsupported parameter type " + std::to_string(type));
  }
}

}  // namespace

// --- text ---

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // Decodes by lead byte, keeps its payload bits and shifts in six bits per continuation byte. A
  // sequence cut off by the end of input, or a stray byte from 0x80, becomes U+FFFD. Code points
  // from 0x10000 are split into a surrogate pair.
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t len = SequenceLength(lead);
    // 0x7F >> len masks the lead's payload bits: for a three-byte lead 0xE2 the mask is 0x0F,
    // leaving 2.
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    if (i + len > utf8.size()) len = 1, c = 0xFFFD;
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (len == 1 && lead >= 0x80) c = 0xFFFD;
    i += len;
    // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D and 0xF600 & 0x3FF is 0x200.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate followed by a low one combines into one code point; any unpaired surrogate
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return out;
}

// Counts from lead bytes alone: four-byte sequences need a surrogate pair and all others one unit,
// so "Łódź" is 4 units.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = SequenceLength(static_cast<unsigned char>(utf8[i]));
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// Looks back up to three bytes for the last lead byte, and cuts the text before it when its
// sequence needs more bytes than follow it. Text ending in the first two bytes of a three-byte
// sequence has back 2 and length 3, so those two bytes are dropped.
std::size_t WholeUtf8Length(std::string_view text) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    return SequenceLength(c) > back ? text.size() - back : text.size();
  }
  return text.size();
}

// --- Writer / Reader ---

void Writer::U16(std::uint16_t v) {
  // Little-endian: low byte first, and the wider writers build on this one.
  U8(v & 0xFF);
  U8(v >> 8);
}
void Writer::U32(std::uint32_t v) {
  U16(v & 0xFFFF);
  U16(v >> 16);
}
void Writer::U64(std::uint64_t v) {
  U32(v & 0xFFFFFFFF);
  U32(v >> 32);
}
// Big-endian writers serve the fields sent most significant byte first, such as the LOGINACK
// version.
void Writer::U16BigEndian(std::uint16_t v) {
  U8(v >> 8);
  U8(v & 0xFF);
}
void Writer::U32BigEndian(std::uint32_t v) {
  U16BigEndian(v >> 16);
  U16BigEndian(v & 0xFFFF);
}
void Writer::Utf16(std::u16string_view text) {
  // Copies char16_t memory as is, which matches the wire's UTF-16LE only on a little-endian host;
  // the assert stops other builds.
  static_assert(std::endian::native == std::endian::little, "the wire's byte order is the host's");
  buffer_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}
// The length prefix counts UTF-16 units, not bytes.
void Writer::BVarChar(std::string_view utf8) {
  const auto u = Utf8ToUtf16(utf8);
  U8(static_cast<std::uint8_t>(u.size()));
  Utf16(u);
}
void Writer::UsVarChar(std::string_view utf8) {
  const auto u = Utf8ToUtf16(utf8);
  U16(static_cast<std::uint16_t>(u.size()));
  Utf16(u);
}
// Reserves a two-byte length at the current end and returns its offset; EndLength patches it with
// the bytes written since then.
std::size_t Writer::BeginLength() {
  const std::size_t mark = buffer_.size();
  U16(0);
  return mark;
}
void Writer::EndLength(std::size_t mark) {
  // The two length bytes themselves are excluded: mark 10 and buffer size 30 give length 18.
  const std::size_t len = buffer_.size() - mark - 2;
  buffer_[mark] = static_cast<char>(len & 0xFF);
  buffer_[mark + 1] = static_cast<char>(len >> 8);
}

// Every read goes through Bytes, so each one is bounds-checked.
std::uint8_t Reader::U8() { return static_cast<std::uint8_t>(Bytes(1)[0]); }
std::uint16_t Reader::U16() {
  const auto b = Bytes(2);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) |
                                    (static_cast<unsigned char>(b[1]) << 8));
}
std::uint32_t Reader::U32() {
  const std::uint32_t lo = U16();
  return lo | (std::uint32_t(U16()) << 16);
}
std::uint64_t Reader::U64() {
  const std::uint64_t lo = U32();
  return lo | (std::uint64_t(U32()) << 32);
}
std::string_view Reader::Bytes(std::size_t n) {
  // pos_ never exceeds the size, so the subtraction cannot wrap, and asking for more than remains
  // throws.
  if (n > data_.size() - pos_) throw ProtocolError("message too short");
  // The view points into the caller's payload and is valid only while that payload lives.
  const auto b = data_.substr(pos_, n);
  pos_ += n;
  return b;
}
// chars counts UTF-16 units, two bytes each.
std::string Reader::Utf16(std::size_t chars) { return DecodeWide(Bytes(chars * 2)); }

// --- login ---

std::string PreloginReply() {
  // Fixed PRELOGIN reply: an option table closed by 0xFF, followed by the option data it points
  // to, announcing that encryption is not supported.
  static const unsigned char reply[] = {
      0x00, 0x00, 0x1A, 0x00, 0x06, 0x01, 0x00, 0x20, 0x00, 0x01, 0x02, 0x00, 0x21,
      0x00, 0x01, 0x03, 0x00, 0x22, 0x00, 0x00, 0x04, 0x00, 0x22, 0x00, 0x01, 0xFF,
      0x10, 0x00, 0x10, 0x00, 0x00, 0x00,  // version
      0x02,                                // encryption not supported
      0x00,                                // instance
      0x00};                               // no MARS
  return std::string(reinterpret_cast<const char*>(reply), sizeof reply);
}

// Walks 5-byte option entries (token, then offset and length) until the 0xFF terminator and
// returns the byte that ENCRYPTION (token 1) points to. Offsets count from the payload's start,
// and other options are skipped by their entries alone.
int PreloginEncryption(std::string_view payload) {
  Reader r(payload);
  for (;;) {
    const std::uint8_t token = r.U8();
    if (token == 0xFF) return -1;
    // Offsets and lengths of PRELOGIN options are big-endian.
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(r.Bytes(4).data());
    const std::size_t offset = (b[0] << 8) | b[1];
    const std::size_t length = (b[2] << 8) | b[3];
    if (token != 0x01) continue;
    if (length < 1 || offset >= payload.size()) throw ProtocolError("bad PRELOGIN encryption");
    return static_cast<std::uint8_t>(payload[offset]);
  }
}

Login7 ParseLogin7(std::string_view payload) {
  Reader r(payload);
  Login7 login;
  // Skips the total length field.
  r.U32();
  login.tds_version = r.U32();
  login.packet_size = r.U32();
  // Reads the offset/length pair at a fixed header position and slices the payload with fresh
  // Readers; the lengths count UTF-16 characters, and a pair pointing outside the payload throws
  // ProtocolError.
  auto field = [&](std::size_t at) {
    Reader f(payload);
    f.Skip(at);
    const std::uint16_t offset = f.U16();
    const std::uint16_t chars = f.U16();
    Reader s(payload);
    s.Skip(offset);
    return std::string(s.Bytes(chars * 2u));
  };
  login.host = DecodeWide(field(36));
  login.user = DecodeWide(field(40));
  std::string password = field(44);
  // Undoes the password scrambling per byte, XOR with 0xA5 then swap the nibbles: 0xB3 gives 0x16
  // and then 0x61.
  for (char& c : password) {
    const auto x = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ 0xA5);
    c = static_cast<char>(((x << 4) | (x >> 4)) & 0xFF);
  }
  login.password = DecodeWide(password);
  login.application = DecodeWide(field(48));
  login.server = DecodeWide(field(52));
  login.database = DecodeWide(field(68));
  return login;
}

// Only the major byte decides: 0x74 and above get 7.4, 0x73 and 0x72 get their fixed constants,
// and anything lower gets 7.1.
std::uint32_t AcknowledgedVersion(std::uint32_t requested) {
  const std::uint32_t major = requested >> 24;
  if (major >= 0x74) return k74;
  if (major == 0x73) return k73;
  if (major == 0x72) return k72;
  return k71;
}

namespace {

// ENVCHANGE: change type, then the new and old values as B_VARCHARs, all inside a two-byte length.
void WriteEnvChange(Writer& w, std::uint8_t type, std::string_view now, std::string_view before) {
  w.U8(0xE3);
  const auto mark = w.BeginLength();
  w.U8(type);
  w.BVarChar(now);
  w.BVarChar(before);
  w.EndLength(mark);
}

}  // namespace

// Login reply order: database change, collation change, language change, LOGINACK, packet size
// change, then a final DONE.
void WriteLoginAccepted(Writer& w, const std::string& database, std::uint32_t packet_size) {
  WriteEnvChange(w, 1, database, "master");
  w.U8(0xE3);
  auto mark = w.BeginLength();
  // Type 7 carries the collation: a 5-byte new value and an empty old one.
  w.U8(7);
  w.U8(5);
  w.Bytes(kCollation);
  w.U8(0);
  w.EndLength(mark);
  WriteEnvChange(w, 2, "us_english", "");
  w.U8(0xAD);
  mark = w.BeginLength();
  w.U8(1);
  // The only integer written big-endian among these tokens.
  w.U32BigEndian(w.version());
  w.BVarChar("Microsoft SQL Server");
  w.Bytes(std::string_view("\x10\x00\x10\x00", 4));
  w.EndLength(mark);
  const std::string size = std::to_string(packet_size);
  // The packet size goes out as text, as both the new and the old value.
  WriteEnvChange(w, 4, size, size);
  WriteDone(w, kDone, kDoneFinal, 0);
}

void WriteError(Writer& w, const TdsError& error) {
  // Class 10 or below is sent as an INFO token, higher as ERROR; both share this layout.
  w.U8(error.cls <= 10 ? 0xAB : 0xAA);
  const auto mark = w.BeginLength();
  w.U32(static_cast<std::uint32_t>(error.number));
  w.U8(error.state);
  w.U8(error.cls);
  w.UsVarChar(error.message);
  w.BVarChar("STANDIN");
  w.BVarChar(error.procedure);
  // The line number widens from two to four bytes at 7.2.
  if (w.Tds72Plus()) {
    w.U32(1);
  } else {
    w.U16(1);
  }
  w.EndLength(mark);
}

// DONE, DONEPROC and DONEINPROC share this layout; the row count is 8 bytes from 7.2 and 4 before
// that.
void WriteDone(Writer& w, std::uint8_t token, std::uint16_t status, std::uint64_t rows) {
  w.U8(token);
  w.U16(status);
  w.U16(token == kDone ? 0xC1 : 0xE0);
  if (w.Tds72Plus()) {
    w.U64(rows);
  } else {
    w.U32(static_cast<std::uint32_t>(rows));
  }
}

// Per column: a user type (4 bytes from 7.2, 2 before), flags with the nullable bit, TYPE_INFO, a
// table name for TEXT/NTEXT, then the name. The table name follows the effective type, so an
// NVARCHAR(MAX) sent as NTEXT before 7.2 also gets one.
void WriteColumnMetadata(Writer& w, const std::vector<TdsColumn>& columns) {
  w.U8(0x81);
  w.U16(static_cast<std::uint16_t>(columns.size()));
  for (const auto& c : columns) {
    if (w.Tds72Plus()) {
      w.U32(0);
    } else {
      w.U16(0);
    }
    w.U16(0x0001);
    WriteTypeInfo(w, c.type, c.size);
    if (IsTextOrNText(EffectiveType(c.type, w))) WriteNTextTableName(w);
    w.BVarChar(c.name);
  }
}

void WriteRow(Writer& w, const std::vector<TdsColumn>& columns, const std::vector<TdsValue>& row) {
  w.U8(0xD1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Values follow the metadata's columns: a row shorter than them gets nulls for the missing
    // values, and extra values are ignored.
    WriteValue(w, columns[i].type, columns[i].size, i < row.size() ? row[i] : TdsValue{});
  }
}

// For text already held as UTF-16, so no UTF-8 conversion is needed.
void WriteNTextRow(Writer& w, std::u16string_view text) {
  w.U8(0xD1);
  WriteNTextValue(w, text);
}

void WriteReturnStatus(Writer& w, std::int32_t status) {
  w.U8(0x79);
  w.U32(static_cast<std::uint32_t>(status));
}

// RETURNVALUE: ordinal, name, status 0x01 for an output parameter, user type and flags, then
// TYPE_INFO and the value, with the size fixed at 4000 characters.
void WriteReturnValue(Writer& w, std::uint16_t ordinal, const TdsOutput& output) {
  w.U8(0xAC);
  w.U16(ordinal);
  w.BVarChar(output.name);
  w.U8(0x01);
  if (w.Tds72Plus()) {
    w.U32(0);
  } else {
    w.U16(0);
  }
  w.U16(0x0001);
  // An output NTEXT is not a thing; long text comes back as NVARCHAR(MAX).
  const TdsType type = output.type == TdsType::kNText ? TdsType::kNVarCharMax : output.type;
  WriteTypeInfo(w, type, 4000);
  WriteValue(w, type, 4000, output.value);
}

// --- requests ---

namespace {

// From 7.2, requests begin with ALL_HEADERS, whose four-byte total includes itself; the headers
// are skipped unread, and a total below 4 is rejected.
void SkipAllHeaders(Reader& r, std::uint32_t version) {
  if (version < k72) return;
  const std::uint32_t total = r.U32();
  if (total < 4) throw ProtocolError("bad ALL_HEADERS");
  r.Skip(total - 4);
}

}  // namespace

std::string ParseSqlBatch(std::string_view payload, std::uint32_t version) {
  Reader r(payload);
  SkipAllHeaders(r, version);
  // The rest of the payload is the batch text in UTF-16LE.
  return r.Utf16(r.remaining() / 2);
}

Rpc ParseRpc(std::string_view payload, std::uint32_t version) {
  Reader r(payload);
  SkipAllHeaders(r, version);
  Rpc rpc;
  const std::uint16_t name_length = r.U16();
  // A name length of 0xFFFF means a two-byte ProcID follows instead of a name.
  rpc.name = name_length == 0xFFFF ? ProcIdName(r.U16()) : r.Utf16(name_length);
  // Option flags, read and ignored.
  r.U16();
  while (!r.AtEnd()) {
    // Looks at the next byte without consuming it, because a parameter starts with its name
    // length.
    const std::uint8_t peek = static_cast<std::uint8_t>(payload[r.position()]);
    if (peek == 0x80 || peek == 0xFF) break;  // a second RPC in the batch: not used by the driver
    TdsParam param;
    param.name = r.BVarChar();
    // Bit 0 of the status marks an output parameter.
    param.output = (r.U8() & 0x01) != 0;
    param.type = r.U8();
    // ReadParamValue consumes the rest of TYPE_INFO and the value; an unknown type byte throws
    // ProtocolError.
    param.value = ReadParamValue(r, param.type);
    rpc.params.push_back(std::move(param));
  }
  return rpc;
}

}  // namespace kvx::test::tds
