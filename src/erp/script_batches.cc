/*
 * Splits script text into lines and those lines into batches divided by "GO" lines. Each batch
 * records the 1-based numbers of its first and last line, which error messages quote.
 */
#include "erp/script_batches.h"

#include <algorithm>
#include <cctype>

namespace kvx {
namespace {

// Spaces and control characters, as the separator test understands them.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Matches "GO" in any letter case with blanks around it; "GO 5" or "GOTO" are not separators.
bool IsSeparator(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line.size() == 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'G' &&
         std::toupper(static_cast<unsigned char>(line[1])) == 'O';
}

}  // namespace

// "a\r\nb\n" gives ["a", "b"]: one trailing "\r" is stripped, and a final newline adds no empty
// line. Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<ScriptBatch> SplitScriptBatches(const std::vector<std::string>& lines) {
  std::vector<ScriptBatch> batches;
  std::string batch;
  int first = 1;
  // Empty batches, as between two adjacent separators, are dropped.
  auto flush = [&](int last) {
    if (!batch.empty()) batches.push_back({batch, first, last});
    batch.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (IsSeparator(lines[i])) {
      flush(number - 1);
      first = number + 1;
    } else if (batch.empty()) {
      batch = lines[i];
    } else {
      batch += "\r\n";
      batch += lines[i];
    }
  }
  // A last batch not followed by a separator runs to the final line.
  flush(static_cast<int>(lines.size()));
  return batches;
}

}  // namespace kvx
