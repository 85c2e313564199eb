/*
 * Tests InstallAllLocations, which runs a ProcedureInstaller over the databases named by a
 * LocationTable and reports false when any of them fails. The fixture wires a temporary directory,
 * a fixed clock, a simulated TDS server, an ERP connection and a config store. The installer's log
 * is read back from Windows-1250 and compared with lines built by Entry.
 */
#include "locations/install_all_locations.h"

#include <gtest/gtest.h>

#include "common/code_page.h"
#include "config/config_store.h"
#include "support/erp_simulation.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

class InstallAllLocationsTest : public ::testing::Test {
 protected:
  void AddLocation(const std::string& id_ps, const std::string& database) {
    ExportLocation location;
    location.SERWER = server_.DataSource();
    location.BAZA = database;
    location.ID_PS = id_ps;
    store_.InsertLocation(location);
  }
  // One log entry as the installer writes it. The time comes from the fixed clock, the message
  // follows "Błąd: " directly, and the entry ends with CRLF.
  std::string Entry(const std::string& database, const std::string& message) const {
    return "2026.03.10 14:05:09 Serwer: " + server_.DataSource() + " Baza: " + database +
           " Do wersji: 3.0.Błąd: " + message + "\r\n";
  }
  std::string InstallerLog() const {
    return Cp1250ToUtf8(test::ReadFileBytes(paths_.InstallerLog()));
  }

  test::ScopedTempDir dir_;
  AppPaths paths_{dir_.path()};
  // This time is the one every expected log entry prints, so changing it changes all expected
  // logs.
  test::FixedClock clock_{MakeLocalTime(2026, 3, 10, 14, 5, 9)};
  test::TdsServer server_;
  ErpConnection erp_{paths_};
  ConfigStore store_{dir_.path() / "dane.sqlite"};
  LocationTable table_{store_};
  ProcedureInstaller installer_{erp_, paths_, clock_, "A\n"};
};

// One failed database makes the whole installation a failure, wherever it stands; every location
// is still installed and every failure logged.
TEST_F(InstallAllLocationsTest, AnyFailedLocationFailsTheInstallationAndEveryFailureIsLogged) {
  // Only database ERP exists on the server, starting at protocol version 0, so the location naming
  // NIEMA must fail.
  test::SimulatedErp erp(server_, {.database = "ERP", .protocol_version = 0});
  AddLocation("1", "NIEMA");
  AddLocation("2", "ERP");

  // NIEMA comes first and fails, yet the run goes on to ERP, and the result is still false.
  EXPECT_FALSE(InstallAllLocations(installer_, table_, true));
  EXPECT_EQ(InstallerLog(), Entry("NIEMA", "Nie odnaleziono bazy danych NIEMA"));
  // ERP moved from version 0 to 6, which shows the location after the failed one was still
  // installed.
  EXPECT_EQ(erp.ProtocolVersion(), 6);

  // A database named by several rows is installed, and fails, once.
  AddLocation("3", "NIEMA");
  // Refresh makes the table see the row added to the store after the first run.
  table_.Refresh();
  int failed = 0;
  EXPECT_FALSE(InstallAllLocations(installer_, table_, true, &failed));
  // Two rows name NIEMA, yet the failure is counted once and the log gains one entry, not two.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(InstallerLog(), Entry("NIEMA", "Nie odnaleziono bazy danych NIEMA") +
                                Entry("NIEMA", "Nie odnaleziono bazy danych NIEMA"));
}

TEST_F(InstallAllLocationsTest, WithoutLocationsTheResultIsFalse) {
  // With an empty table the result is false rather than success over nothing.
  EXPECT_FALSE(InstallAllLocations(installer_, table_, false));
}

}  // namespace
}  // namespace kvx
