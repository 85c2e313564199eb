#pragma once
#include <string>

#include "common/run_failures.h"

namespace kvx {

/// The switch that makes a console run's exit code say whether everything was done.
inline constexpr const char* kHonestExitCodeSwitch = "KOD_BLEDU";

/// Exit codes of a run with /KOD_BLEDU (without it a run that was not ended by an error gives 0).
enum ExitCode : int {
  kExitDone = 0,         ///< everything asked for was done
  kExitNotStarted = 1,   ///< the run could not start or an error ended it
  kExitPartlyFailed = 2  ///< the run went to its end, but some part of it failed and was logged
};

/// The run's last console line: that everything was done, or what failed and where it is logged.
std::string RunSummaryLine(const RunFailures& failures);

}  // namespace kvx
