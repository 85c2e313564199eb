/*
 * Installs the ERP procedures into each distinct database named in the location table, counting
 * the failures, and rereads the table however the walk ends.
 */
#include "locations/install_all_locations.h"

#include <set>
#include <string>
#include <utility>

namespace kvx {

bool InstallAllLocations(ProcedureInstaller& installer, LocationTable& table,
                         bool only_when_needed, int* failed) {
  bool any = false;
  bool all = true;
  try {
    if (!table.IsOpen()) table.Open();
    std::set<std::pair<std::string, std::string>> done;
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string server = table.Current().SERWER;
      const std::string database = table.Current().BAZA;
      any = true;
      // A repeated SERWER and BAZA pair is skipped, but it has already counted as a row for any.
      if (!done.emplace(server, database).second) continue;
      if (installer.InstallIntoDatabase(server, database, only_when_needed)) continue;
      all = false;
      if (failed) ++*failed;
    }
  } catch (...) {
    table.Refresh();
    throw;
  }
  table.Refresh();
  return any && all;
}

}  // namespace kvx
