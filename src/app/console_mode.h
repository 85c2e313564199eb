#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/clock.h"

namespace kvx {

/// The console run once the single-instance guard is held: creates the data module, runs the switch
/// pass, applies the default selection and runs the command pass. An error that escapes a command
/// is written to err after the data module is freed, and the result is 1; otherwise 0.
int RunConsoleMode(const std::vector<std::string>& args, const AppPaths& paths, Clock& clock,
                   std::ostream& out, std::ostream& err);

/// The two lines a console start prints while another instance runs.
void PrintInstanceActive(std::ostream& out);

}  // namespace kvx
