/*
 * Parses four dotted numbers, cutting one field off the front of the text per pass.
 */
#include "update/program_version.h"

namespace kvx {

std::optional<ProgramVersion> ParseProgramVersion(std::string_view text) {
  ProgramVersion version{};
  for (std::size_t i = 0; i < version.size(); ++i) {
    // The last field takes all that remains, so "1.2.3.4.5" fails on the dot in "4.5".
    const std::size_t end = i + 1 < version.size() ? text.find('.') : text.size();
    const std::string_view number = text.substr(0, end);
    // Five digits at most keep the value below 100000, so it cannot overflow before the 65535
    // check.
    if (end == std::string_view::npos || number.empty() || number.size() > 5 ||
        (number.size() > 1 && number[0] == '0')) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    version[i] = static_cast<std::uint16_t>(value);
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return version;
}

}  // namespace kvx
