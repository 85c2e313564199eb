#include "common/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <vector>
#include <clocale>
#include <cstring>
#include <stdexcept>

namespace kvx {
namespace {

iconv_t Handle(void* cd) { return static_cast<iconv_t>(cd); }

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsUtf8(const char* name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// Which Windows-1250 byte stands for each code point of the basic plane, "?" where none does;
// built once from iconv's own view of the code page, so both paths agree.
const unsigned char* Cp1250Table() {
  static const std::vector<unsigned char> table = [] {
    std::vector<unsigned char> t(0x10000, '?');
    for (int b = 0; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
    iconv_t cd = iconv_open("UTF-16LE", kCp1250);
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      char16_t unit = 0;
      char* src = &in;
      char* dst = reinterpret_cast<char*>(&unit);
      std::size_t left = 1, room = sizeof unit;
      if (iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) && room == 0) {
        t[unit] = static_cast<unsigned char>(b);
      }
    }
    iconv_close(cd);
    return t;
  }();
  return table.data();
}

}  // namespace

CodeConverter::CodeConverter(const char* from, const char* to)
    : cd_(iconv_open(to, from)), from_utf8_(IsUtf8(from)) {
  if (cd_ == reinterpret_cast<void*>(-1)) {
    throw std::runtime_error(std::string("Nieobsługiwane kodowanie znaków: ") + from + " -> " + to);
  }
  if (from_utf8_ && strcasecmp(to, kCp1250) == 0) table_ = Cp1250Table();
}

CodeConverter::~CodeConverter() { iconv_close(Handle(cd_)); }

void CodeConverter::Feed(std::string_view in, std::string& out) {
  pending_.append(in);
  ConvertBuffered(out, false);
}

void CodeConverter::Finish(std::string& out) {
  ConvertBuffered(out, true);
  char buffer[16];
  char* dst = buffer;
  std::size_t room = sizeof buffer;
  iconv(Handle(cd_), nullptr, nullptr, &dst, &room);
  out.append(buffer, dst);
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
    if (i + length > size && length > 1) {
      bool prefix_ok = true;
      for (std::size_t k = i + 1; k < size; ++k) prefix_ok &= (bytes[k] & 0xC0) == 0x80;
      if (!final && prefix_ok) break;  // the rest comes with the next piece
    }
    std::uint32_t cp = 0;
    std::size_t used = 1;
    bool valid = length > 1 && i + length <= size;
    if (valid) {
      cp = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) {
        valid &= (bytes[i + k] & 0xC0) == 0x80;
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
      }
      if (valid) used = length;
    }
    // An overlong form of NUL is no character.
    out += valid && cp != 0 && cp < 0x10000 ? static_cast<char>(table_[cp]) : '?';
    i += used;
  }
  pending_.erase(0, i);
}

void CodeConverter::ConvertBuffered(std::string& out, bool final) {
  if (table_) {
    ConvertByTable(out, final);
    return;
  }
  char* src = pending_.data();
  std::size_t left = pending_.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(Handle(cd_), &src, &left, &dst, &room);
    out.append(buffer, dst);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !final) break;  // incomplete sequence: wait for the next piece
    // Not representable, invalid or truncated at the very end: one "?" per input character.
    out += '?';
    const std::size_t skip =
        from_utf8_ ? std::min(left, Utf8SequenceLength(static_cast<unsigned char>(*src))) : 1;
    src += skip;
    left -= skip;
  }
  pending_.erase(0, pending_.size() - left);
}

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
    const char16_t u = *in++;
    if (!IsSurrogate(u)) {
      *o++ = static_cast<char>(table_[u]);
      continue;
    }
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

std::string Cp1250ToUtf8(std::string_view bytes) { return Convert(bytes, kCp1250, "UTF-8"); }

std::string ConsoleEncoding() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  // The plain C locale names no real encoding.
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return kCp1250;
  }
  return codeset;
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
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == max_chars) {
      return std::string(utf8.substr(0, i));
    }
  }
  return std::string(utf8);
}

}  // namespace kvx
