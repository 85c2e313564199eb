/*
 * Converts the program's UTF-8 text to Windows-1250 before the platform's WriteFileBytes writes
 * it, so every such file holds Windows-1250 text.
 */
#include "common/text_file.h"

#include "common/code_page.h"

namespace kvx {

void WriteTextFile(const std::string& text, const std::filesystem::path& file, bool append) {
  WriteFileBytes(Utf8ToCp1250(text), file, append);
}

void WriteStringsFile(const std::vector<std::string>& lines, const std::filesystem::path& file,
                      bool append) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  WriteTextFile(text, file, append);
}

}  // namespace kvx
