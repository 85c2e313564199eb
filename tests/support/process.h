#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvx::test {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  /// The program outlived its time limit and was killed.
  bool timed_out = false;
};

/// Runs a program to its end and collects its output. env adds or replaces variables of the test's
/// own environment (an empty value removes the variable). A program still running after time_limit
/// is killed, so that a test never hangs.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::seconds time_limit = std::chrono::seconds(60));

/// A copy of the program's executable and its window module in dir (with an empty, private Dane/
/// beside them), so that a test run keeps its configuration, logs and exports inside dir.
std::filesystem::path InstallProgramCopy(const std::filesystem::path& dir);

}  // namespace kvx::test
