#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

/// One batch of a script: its text (lines joined by CR LF) and the script lines it spans, counted
/// from 1.
struct ScriptBatch {
  std::string text;
  int first_line = 0;
  int last_line = 0;
};

/// Splits a text into lines at LF, dropping a CR before it.
std::vector<std::string> SplitLines(std::string_view text);

/// Splits script lines into batches at separator lines: a line that reads "GO" once spaces and control
/// characters around it are removed, in any letter case. Empty lines at the head of a batch are
/// dropped and empty batches are skipped.
std::vector<ScriptBatch> SplitScriptBatches(const std::vector<std::string>& lines);

}  // namespace kvx
