#include "locations/install_all_locations.h"

#include <string>

namespace kvx {

bool InstallAllLocations(ProcedureInstaller& installer, LocationTable& table,
                         bool only_when_needed) {
  bool result = false;
  try {
    if (!table.IsOpen()) table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string server = table.Current().SERWER;
      const std::string database = table.Current().BAZA;
      result = installer.InstallIntoDatabase(server, database, only_when_needed);
    }
  } catch (...) {
    table.Refresh();
    throw;
  }
  table.Refresh();
  return result;
}

}  // namespace kvx
