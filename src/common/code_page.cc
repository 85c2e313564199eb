#include "common/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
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

bool IsUtf8(const char* name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

}  // namespace

CodeConverter::CodeConverter(const char* from, const char* to)
    : cd_(iconv_open(to, from)), from_utf8_(IsUtf8(from)) {
  if (cd_ == reinterpret_cast<void*>(-1)) {
    throw std::runtime_error(std::string("Nieobsługiwane kodowanie znaków: ") + from + " -> " + to);
  }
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

void CodeConverter::ConvertBuffered(std::string& out, bool final) {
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
