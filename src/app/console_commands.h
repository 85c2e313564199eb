#pragma once
#include <string>
#include <string_view>

#include "export/export_selection.h"
#include "common/console.h"
#include "common/date_time.h"
#include "common/run_failures.h"

namespace kvx {

class TdmGlowny;

/// The argument without its first character when that is "/".
std::string StripSlash(std::string_view argument);
/// Sets the flag of a switch (ZAKUP, SPRZEDAZ, ...); anything else is ignored.
void ParseSwitch(std::string_view argument, ExportSelection& selection);

/// Whether the argument is the /AUTO command (with or without its day count).
bool IsAutoCommand(std::string_view argument);

/// The command pass: /INSTALL, /AUTO[n] and ? run, anything else is ignored. Errors that the
/// commands do not handle themselves escape.
class ConsoleCommands {
 public:
  /// Counts what fails in failures, which the data module's operations also count into.
  ConsoleCommands(TdmGlowny& dm, Console& console, ExportSelection selection,
                  RunFailures& failures);

  void RunCommand(std::string_view argument);

 private:
  void Install();
  void Auto(std::string_view day_count);
  void ExportDay(const ExportSelection& selection, LocalTime day);
  void PrintSummary();
  void Help();

  TdmGlowny& dm_;
  Console& console_;
  ExportSelection selection_;
  RunFailures& failures_;
  /// How many locations /AUTO's exports work on at once (the application parameter).
  int parallel_locations_ = 1;
};

}  // namespace kvx
