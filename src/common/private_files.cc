/*
 * Restricts the program's logs, data file and its directory, known-hosts file, and error and
 * export directories to their owner. Every change or failure is collected and written to the error
 * log as one batch.
 */
#include "common/private_files.h"

#include <vector>

#include "common/error_log.h"
#include "common/utf8_path.h"

namespace kvx {

void MakeProgramFilesPrivate(const AppPaths& paths, LocalTime now) {
  // The data file's directory is restricted as well as the file itself.
  const std::filesystem::path data_dir = paths.DataFile().parent_path();
  const std::filesystem::path own[] = {
      paths.ErrorLog(),  paths.InstallerLog(),     paths.DravoLog(),
      data_dir,          paths.DataFile(),         paths.KnownHostsFile(),
      paths.ErrorDir(),  paths.DefaultExportDir(),
  };
  std::vector<std::string> entries;
  for (const auto& path : own) {
    if (const auto change = RestrictToOwner(path)) {
      entries.push_back(PermissionsRestrictedEntry(now, Utf8FromPath(path), change->before,
                                                   change->after, change->error));
    }
  }
  // All lines go in one append, and nothing is written when nothing changed, so a run that finds
  // everything private leaves no entry.
  if (!entries.empty()) AppendToLog(paths.ErrorLog(), entries);
}

}  // namespace kvx
