#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/clock.h"

namespace kvx {

/// The console run once the single-instance guard is held: creates the data module, runs the switch
/// pass, applies the default selection and runs the command pass. An error that escapes a command
/// is appended to bledy.txt and written to err after the data module is freed, and the result is 1;
/// otherwise 0, or with /KOD_BLEDU 2 when some part of the run failed (and was logged).
int RunConsoleMode(const std::vector<std::string>& args, const AppPaths& paths, Clock& clock,
                   std::ostream& out, std::ostream& err);

/// A console start while another instance runs: prints the two lines and, when a command of the
/// arguments is /AUTO, appends an entry to bledy.txt, so that a scheduled run that never gets its
/// turn shows up somewhere. Returns the exit code: 0, or 1 with /KOD_BLEDU (the run never started).
int ReportInstanceActive(const std::vector<std::string>& args, const AppPaths& paths,
                         Clock& clock, std::ostream& out);

/// A start refused because the single-instance lock cannot be used (in either mode): the message
/// goes to err and to bledy.txt, where a scheduled run's failure is looked for.
void ReportLockFailure(const std::string& message, const AppPaths& paths, Clock& clock,
                       std::ostream& err);

/// A start without arguments where windows cannot be shown.
void PrintNoDisplay(std::ostream& err);

}  // namespace kvx
