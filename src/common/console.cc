/*
 * Console::Line converts each UTF-8 line to the stream's encoding, ends it with CR LF and flushes
 * it at once.
 */
#include "common/console.h"

#include "common/code_page.h"

namespace kvx {

Console::Console(std::ostream& out, std::string encoding)
    : out_(out), encoding_(std::move(encoding)) {}

void Console::Line(std::string_view utf8_text) {
  out_ << Utf8ToEncoding(utf8_text, encoding_) << "\r\n";
  out_.flush();
}

}  // namespace kvx
