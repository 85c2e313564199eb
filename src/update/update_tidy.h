#pragma once
#include "common/app_paths.h"
#include "common/clock.h"

namespace kvx {

/// Run at every start that holds the single-instance guard: puts back the files of a swap that was
/// interrupted and removes what an update left behind. A failure is written to bledy_Dravo.txt and
/// does not stop the start.
void TidyUpAfterUpdate(const AppPaths& paths, Clock& clock);

}  // namespace kvx
