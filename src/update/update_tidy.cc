/*
 * Runs FinishInterruptedUpdate on the program directory with the names the program keeps for
 * itself, writing any exception to the Dravo log instead of passing it on.
 */
#include "update/update_tidy.h"

#include <exception>

#include "common/error_log.h"
#include "update/installation_swap.h"
#include "update/program_own_names.h"

namespace kvx {

void TidyUpAfterUpdate(const AppPaths& paths, Clock& clock) {
  try {
    FinishInterruptedUpdate({paths.exe_dir, ProgramOwnNames(paths)});
  } catch (const std::exception& e) {
    AppendToLog(paths.DravoLog(), DravoFailureEntry(clock.Now(), e.what()));
  }
}

}  // namespace kvx
