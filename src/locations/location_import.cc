#include "locations/location_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "erp/odbc.h"

namespace kvx {
namespace {

TervoLocationRow ReadRow(OdbcStatement& call) {
  const auto text = [&](const char* column) { return call.GetText(column).value_or(""); };
  TervoLocationRow row;
  row.ID_PS = text("ID_PS");
  row.ID_PS_PAYBACK = text("ID_PS_PAYBACK");
  row.NAZWA_PS = text("NAZWA_PS");
  row.LOKALIZACJA = text("LOKALIZACJA");
  row.LISTA_REJESTROW = text("LISTA_REJESTROW");
  row.LISTA_MAGAZYNOW = text("LISTA_MAGAZYNOW");
  row.FTP_HOST = text("FTP_HOST");
  row.FTP_UZYTKOWNIK = text("FTP_UZYTKOWNIK");
  row.FTP_HASLO = text("FTP_HASLO");
  row.FTP_KATALOG = text("FTP_KATALOG");
  row.FTP_CZY_TRYB_PASYWNY = call.GetBool("FTP_CZY_TRYB_PASYWNY").value_or(false);
  return row;
}

std::optional<ExportLocation> KnownLocation(LocationTable& table, ConfigStore& store,
                                            const std::string& id_ps) {
  if (!table.IsOpen()) table.Open();
  const auto& rows = table.Rows();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const ExportLocation& l) { return l.ID_PS == id_ps; });
  if (found == rows.end()) return std::nullopt;
  return store.ReadLocation(found->ID);
}

// Puts the table back on its row and closes the connection when the import ends, however it ends.
class ImportScope {
 public:
  ImportScope(ErpConnection& erp, LocationTable& table) : erp_(erp), table_(table) {
    had_row_ = table.IsOpen() && !table.Eof();
    if (had_row_) current_id_ = table.Current().ID;
  }
  ~ImportScope() {
    if (had_row_) table_.Locate(current_id_);
    erp_.CloseErpDatabase();
  }
  ImportScope(const ImportScope&) = delete;
  ImportScope& operator=(const ImportScope&) = delete;

 private:
  ErpConnection& erp_;
  LocationTable& table_;
  bool had_row_ = false;
  std::int64_t current_id_ = 0;
};

}  // namespace

void UpsertLocation(LocationTable& table, ConfigStore& store, const std::string& server,
                    const std::string& database, const TervoLocationRow& row) {
  const std::optional<ExportLocation> known = KnownLocation(table, store, row.ID_PS);
  ExportLocation location = known.value_or(ExportLocation{});
  location.SERWER = server;
  location.BAZA = database;
  location.ID_PS = row.ID_PS;
  location.NAZWA_PS = row.NAZWA_PS;
  location.LOKALIZACJA_PS = row.LOKALIZACJA;
  location.LISTA_REJESTROW = row.LISTA_REJESTROW;
  location.LISTA_MAGAZYNOW = row.LISTA_MAGAZYNOW;
  location.KATALOG_DOCELOWY.clear();
  location.FTP_CZY_WYSYLAC = true;
  location.FTP_HOST = row.FTP_HOST;
  location.FTP_UZYTKOWNIK = row.FTP_UZYTKOWNIK;
  location.FTP_HASLO = row.FTP_HASLO;
  location.FTP_KATALOG = row.FTP_KATALOG;
  location.FTP_CZY_TRYB_PASYWNY = row.FTP_CZY_TRYB_PASYWNY;
  location.ID_PS_PAYBACK = row.ID_PS_PAYBACK;
  location.CZY_PS_Z_TERVO = true;
  if (known) {
    store.UpdateLocation(location);
  } else {
    store.InsertLocation(location);
  }
}

void ImportLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                     const std::string& server, const std::string& database) {
  // A table read before earlier imports would not know their rows and would add them again.
  if (table.IsOpen()) {
    table.Refresh();
  } else {
    table.Open();
  }
  ImportScope scope(erp, table);
  erp.OpenErpDatabase(server, database, true);
  OdbcStatement call(erp.Connection());
  call.SetTimeout(kErpShortCommandTimeout);
  if (call.Call(kLocationImportProcedure, {})) {
    while (call.Fetch()) UpsertLocation(table, store, server, database, ReadRow(call));
  }
  // Errors the procedure raises after its rows arrive only here.
  call.Drain();
}

bool ImportAllLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                        const ImportFailureHandler& on_failure) {
  try {
    if (!table.IsOpen()) table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string server = table.Current().SERWER;
      const std::string database = table.Current().BAZA;
      try {
        ImportLocations(erp, table, store, server, database);
      } catch (const std::exception& failure) {
        if (!on_failure) throw;
        on_failure(server, database, failure);
      }
      table.Refresh();
    }
  } catch (...) {
    table.Refresh();
    throw;
  }
  table.Refresh();
  return true;
}

}  // namespace kvx
