/*
 * Opens the configuration store at Dane/dane.sqlite under the installation directory, inserts one
 * export location with server, database and ID_PS, and stores the Dravo address as an application
 * parameter.
 */
#include "support/demo_installation.h"

#include "config/config_store.h"

namespace kvx::test {

void ConfigureFirstLocation(const std::filesystem::path& install_dir,
                            const std::string& data_source, const std::string& database,
                            const std::string& id_ps, const std::string& dravo_url) {
  ConfigStore store(install_dir / "Dane" / "dane.sqlite");
  ExportLocation location;
  location.SERWER = data_source;
  location.BAZA = database;
  location.ID_PS = id_ps;
  store.InsertLocation(location);
  store.SetAppParameter(kDravoAddressParameter, dravo_url);
}

}  // namespace kvx::test
