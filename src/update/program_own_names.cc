/*
 * Collects the bare names of the lock file (kMutexName plus ".lock") and the last component of
 * each data, log, export and error path.
 */
#include "update/program_own_names.h"

#include "common/single_instance.h"
#include "common/utf8_path.h"

namespace kvx {

std::vector<std::string> ProgramOwnNames(const AppPaths& paths) {
  std::vector<std::string> names = {std::string(kMutexName) + ".lock"};
  for (const auto& path : {paths.DataFile().parent_path(), paths.ErrorLog(), paths.InstallerLog(),
                           paths.DravoLog(), paths.DefaultExportDir(), paths.ErrorDir()}) {
    names.push_back(Utf8FromPath(path.filename()));
  }
  return names;
}

}  // namespace kvx
