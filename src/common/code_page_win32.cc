#include <stdexcept>

#include "common/code_page.h"

namespace kvx {

// Windows needs only the program's own table: files and logs are Windows-1250, and the standard
// streams take UTF-8 (see ConsoleEncoding).
void* CodeConverter::OpenSystemConverter(const char* from, const char* to) {
  throw std::runtime_error(std::string("Nieobsługiwane kodowanie znaków: ") + from + " -> " + to);
}

void CodeConverter::CloseSystemConverter(void*) noexcept {}

void CodeConverter::ConvertBySystem(std::string&, bool) {}

void CodeConverter::FinishSystemConverter(std::string&) {}

std::string ConsoleEncoding() { return "UTF-8"; }

}  // namespace kvx
