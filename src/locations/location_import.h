#pragma once
#include <exception>
#include <functional>
#include <string>

#include "config/config_store.h"
#include "config/location_table.h"
#include "erp/erp_connection.h"

namespace kvx {

/// The procedure that describes an ERP database's points of sale for this program.
inline constexpr const char* kLocationImportProcedure = "O_KVX_POBIERZ_PARAMETRY_Z_TERVO";

/// One row of O_KVX_POBIERZ_PARAMETRY_Z_TERVO. NULLs read as empty texts and false.
struct TervoLocationRow {
  std::string ID_PS;
  std::string ID_PS_PAYBACK;
  std::string NAZWA_PS;
  std::string LOKALIZACJA;
  std::string LISTA_REJESTROW;
  std::string LISTA_MAGAZYNOW;
  std::string FTP_HOST;
  std::string FTP_UZYTKOWNIK;
  std::string FTP_HASLO;
  std::string FTP_KATALOG;
  bool FTP_CZY_TRYB_PASYWNY = false;
};

/// Writes one point of sale into KONFIGURACJA: over the row of the location table with the same
/// ID_PS (exact comparison, whatever database that row names), else as a new row. The row is marked
/// as imported, delivered by FTP and exported to the default directory; proxy settings and the
/// price moment of an existing row are kept. Opens the location table when it is closed.
void UpsertLocation(LocationTable& table, ConfigStore& store, const std::string& server,
                    const std::string& database, const TervoLocationRow& row);

/// Imports every point of sale the database describes, in the order returned. Opens the database
/// with the protocol check. The rows are written in one transaction once the procedure has answered
/// in full: a failure (of the ERP or of the file) throws and leaves the configuration as it was.
/// Afterwards, also on failure, the location table stands on the row it stood on and the ERP
/// connection is closed.
/// The table is re-read (keeping its row) before the import but not during it, so a new ID_PS
/// returned twice gives two rows.
void ImportLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                     const std::string& server, const std::string& database);

/// Hears of a row whose database could not be imported; the walk then goes on.
using ImportFailureHandler =
    std::function<void(const std::string& server, const std::string& database,
                       const std::exception& failure)>;

/// ImportLocations for the SERWER and BAZA of every row of the location table, in table order,
/// including rows added on the way; each database (the same SERWER and BAZA texts) once. A failed database is handed to on_failure and the next row is
/// imported; without a handler the first failure ends the walk and escapes. The table is re-read
/// after each database and at the end. Returns true.
bool ImportAllLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                        const ImportFailureHandler& on_failure = {});

}  // namespace kvx
