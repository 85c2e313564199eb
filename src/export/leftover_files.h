#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "export/ftp_delivery.h"

namespace kvx {

/// The export files of the point of sale id_ps left undelivered in the error directory and in the
/// export directory (by an earlier run, or by a call that ended before its delivery), oldest first
/// by the moment in their names. A name found in both is taken from the export directory (a move
/// into the error directory cut short). Names in skip are left out.
std::vector<OutgoingFile> FindLeftoverFiles(const std::filesystem::path& export_dir,
                                            const std::filesystem::path& error_dir,
                                            const std::string& id_ps,
                                            const std::set<std::string>& skip);

/// Removes the temporary files that export file writers of the point of sale id_ps left in dir (a
/// run that ended before it could clean up) and returns their names. Only one instance of the
/// program runs and no writer is open between export calls, so no such file still has an owner.
std::vector<std::string> RemoveAbandonedTempFiles(const std::filesystem::path& dir,
                                                  const std::string& id_ps);

}  // namespace kvx
