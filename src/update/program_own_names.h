#pragma once
#include <string>
#include <vector>

#include "common/app_paths.h"

namespace kvx {

/// What the program keeps beside its executable (its data directory, logs, export and error
/// directories, lock file), which no update may replace and no update journal may name.
std::vector<std::string> ProgramOwnNames(const AppPaths& paths);

}  // namespace kvx
