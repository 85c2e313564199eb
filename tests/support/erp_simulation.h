#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "erp/procedure_installer.h"
#include "sql/procedure_script.h"
#include "support/dravo_erp_simulation.h"
#include "support/tds_server.h"

namespace kvx::test {

/// A point of sale as the ERP database describes it to the location import.
struct SimulatedPointOfSale {
  std::string id_ps;
  std::string id_ps_payback;
  std::string name;
  std::string location;
  std::string registers = "FS;PA";
  std::string warehouses = "MAG1";
};

/// One row of the ERP's PAYBACK table.
struct SimulatedPaybackRecord {
  LocalTime entered;  ///< DATA_WPISU
  bool sent = false;  ///< CZY_WYSLANO_DO_PAYBACK
};

/// What one simulated ERP database holds.
struct SimulatedErpOptions {
  std::string database;
  int protocol_version = 6;  ///< 0: no row of this program in WERSJE_PROTOKOLOW
  /// The fingerprint row of the installed script; by default this program's script is installed.
  /// No value: no such row, as in a database installed before fingerprints were kept.
  std::optional<int> script_fingerprint = ScriptFingerprint(ProcedureScript());
  /// WARTOSC of the KONFIG row MODUL_PAYBACK ("T": on); no value: no such row. KONFIG also holds
  /// other modules switched on, so a question that forgets to name the module is caught.
  std::optional<std::string> payback_module = "T";
  std::vector<SimulatedPointOfSale> points_of_sale;
  std::string ftp_host, ftp_user, ftp_password, ftp_directory;
  bool ftp_passive = true;
  int products = 7;  ///< POZ elements per export document
  std::vector<SimulatedPaybackRecord> payback_records;
  LocalTime server_time = MakeLocalTime(2026, 3, 10, 6, 0, 0);
  DravoErpFacts dravo;
};

/// An ERP database on the SQL Server stand-in that answers everything this program asks: the
/// protocol check and registration on the rows of WERSJE_PROTOKOLOW (ID_APLIKACJI its key,
/// NAZWA_APLIKACJI at most 20 characters, refused as SQL Server refuses them), the location import, the Payback questions, the server time and
/// every export procedure, which returns a plausible document built from its arguments as a FOR XML
/// result, and the Dravo procedures and temporary tables (SimulateDravoProcedures). The Payback
/// questions are answered by evaluating their conditions over the simulated KONFIG and PAYBACK rows (equality conditions and BETWEEN with the statement's parameters; any
/// other comparison of those columns is answered with an error), so a query with a wrong or a
/// missing condition gets a wrong answer. The first handler added wins, so a test that wants a procedure of its own adds it to the
/// database (TdsServer::AddDatabase) before creating the simulation.
class SimulatedErp {
 public:
  SimulatedErp(TdsServer& server, SimulatedErpOptions options);

  /// WERSJA_PROTOKOLU of this program's row (0 without one).
  int ProtocolVersion() const;
  /// WERSJA_PROTOKOLU of the row with the identity and name, if there is one.
  std::optional<int> Registered(const std::string& id, const std::string& name) const;
  TdsDatabase& database() { return database_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  TdsDatabase& database_;
};

/// The columns of the location import procedure's result, its FTP texts as NVARCHAR.
std::vector<TdsColumn> LocationImportColumns();

/// The export document a procedure of this program would return for the call.
std::string SimulatedExportDocument(const TdsRequest& call, int products);

}  // namespace kvx::test
