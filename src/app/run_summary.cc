/*
 * Builds the closing console line from a run's failure counts. Each kind that failed adds its name
 * and count, and each log file to read is named once, in the order it first appears.
 */
#include "app/run_summary.h"

#include <vector>

namespace kvx {

std::string RunSummaryLine(const RunFailures& failures) {
  if (!failures.Any()) return "Zakończono bez błędów.";
  struct Part {
    int count;
    const char* what;
    const char* log;
  };
  const Part parts[] = {
      {failures.imports, "importy lokalizacji", "bledy.txt"},
      {failures.installations, "instalacje procedur", "bledy_ins.txt"},
      {failures.reports, "raporty do Dravo", "bledy_Dravo.txt"},
      {failures.updates, "aktualizacje", "bledy_Dravo.txt"},
      {failures.exports, "eksporty dni", "bledy.txt"},
      {failures.deliveries, "wysyłki plików", "bledy.txt"},
      {failures.logs, "wpisy do logów (niezapisane)", "wyjście błędów"},
  };
  std::string counts;
  std::vector<std::string> logs;
  for (const Part& part : parts) {
    if (part.count == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += std::string(part.what) + ": " + std::to_string(part.count);
    bool listed = false;
    // Linear scan for a log already named. Example: imports 2 and exports 1 both point to
    // bledy.txt, so the line reads "Nieudane importy lokalizacji: 2, eksporty dni: 1. Szczegóły:
    // bledy.txt."
    for (const std::string& log : logs) listed = listed || log == part.log;
    if (!listed) logs.push_back(part.log);
  }
  std::string where;
  for (const std::string& log : logs) where += (where.empty() ? "" : ", ") + log;
  return "Zakończono z błędami. Nieudane " + counts + ". Szczegóły: " + where + ".";
}

}  // namespace kvx
