/*
 * iconv-backed half of CodeConverter, plus the console's encoding lookup. OpenSystemConverter
 * returns the handle kept in cd_, and ConvertBySystem drains pending_ through it in 4096-byte
 * output chunks. FinishSystemConverter flushes the shift state, and CloseSystemConverter releases
 * the handle from the destructor.
 */
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

#include "common/code_page.h"

namespace kvx {
namespace {

iconv_t Handle(void* cd) { return static_cast<iconv_t>(cd); }

}  // namespace

void* CodeConverter::OpenSystemConverter(const char* from, const char* to) {
  // iconv_open takes the target encoding first, then the source.
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("Nieobsługiwane kodowanie znaków: ") + from + " -> " + to);
  }
  return cd;
}

void CodeConverter::CloseSystemConverter(void* cd) noexcept { iconv_close(Handle(cd)); }

void CodeConverter::ConvertBySystem(std::string& out, bool final) {
  char* src = pending_.data();
  std::size_t left = pending_.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(Handle(cd_), &src, &left, &dst, &room);
    out.append(buffer, dst);
    if (rc != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the output chunk filled up; its bytes are already appended, so the next
    // round starts with an empty buffer.
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !final) break;  // incomplete sequence: wait for the next piece
    // Not representable, invalid or truncated at the very end: one "?" per input character.
    out += '?';
    // With UTF-8 input the whole bad sequence is skipped, capped at the bytes left, so one "?"
    // stands for one character; any other source skips one byte.
    const std::size_t skip =
        from_utf8_ ? std::min(left, Utf8SequenceLength(static_cast<unsigned char>(*src))) : 1;
    src += skip;
    left -= skip;
  }
  pending_.erase(0, pending_.size() - left);
}

void CodeConverter::FinishSystemConverter(std::string& out) {
  char buffer[16];
  char* dst = buffer;
  std::size_t room = sizeof buffer;
  iconv(Handle(cd_), nullptr, nullptr, &dst, &room);
  out.append(buffer, dst);
}

std::string ConsoleEncoding() {
  // Adopts the environment's locale for character types so that nl_langinfo reports its codeset;
  // this changes the process's LC_CTYPE.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  // The plain C locale names no real encoding.
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return kCp1250;
  }
  return codeset;
}

}  // namespace kvx
