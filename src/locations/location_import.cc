#include "locations/location_import.h"

#include <cstdint>
#include <set>
#include <utility>
#include <unordered_map>
#include <vector>

#include "erp/odbc.h"

namespace kvx {
namespace {

// The procedure's columns, resolved once by name on its first row.
class RowReader {
 public:
  TervoLocationRow Read(OdbcStatement& call) {
    if (columns_.empty()) {
      for (const char* name : kNames) columns_.push_back(call.ColumnIndex(name));
    }
    const auto text = [&](std::size_t i) { return call.GetText(columns_[i]).value_or(""); };
    TervoLocationRow row;
    row.ID_PS = text(0);
    row.ID_PS_PAYBACK = text(1);
    row.NAZWA_PS = text(2);
    row.LOKALIZACJA = text(3);
    row.LISTA_REJESTROW = text(4);
    row.LISTA_MAGAZYNOW = text(5);
    row.FTP_HOST = text(6);
    row.FTP_UZYTKOWNIK = text(7);
    row.FTP_HASLO = text(8);
    row.FTP_KATALOG = text(9);
    row.FTP_CZY_TRYB_PASYWNY = call.GetBool(columns_[10]).value_or(false);
    return row;
  }

 private:
  static constexpr const char* kNames[] = {
      "ID_PS",           "ID_PS_PAYBACK",   "NAZWA_PS",       "LOKALIZACJA",
      "LISTA_REJESTROW", "LISTA_MAGAZYNOW", "FTP_HOST",       "FTP_UZYTKOWNIK",
      "FTP_HASLO",       "FTP_KATALOG",     "FTP_CZY_TRYB_PASYWNY"};
  std::vector<int> columns_;
};

// The import's columns written over a location (a known one, or a new one's defaults).
void ApplyRow(ExportLocation& location, const std::string& server, const std::string& database,
              const TervoLocationRow& row) {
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
}

// Points of sale written over the rows the location table held when the import began: a known
// ID_PS (its first row) is updated, any other inserted. Rows inserted on the way are not looked up,
// so a new ID_PS that comes twice gives two rows.
class LocationUpserts {
 public:
  LocationUpserts(const LocationTable& table, ConfigStore& store) : writes_(store) {
    for (const ExportLocation& location : table.Rows()) {
      known_.try_emplace(location.ID_PS, location);
    }
  }

  void Write(const std::string& server, const std::string& database, const TervoLocationRow& row) {
    const auto found = known_.find(row.ID_PS);
    if (found != known_.end()) {
      ExportLocation updated = found->second;
      ApplyRow(updated, server, database, row);
      // A row gone from the file since the table was read comes back as a new one.
      if (writes_.Update(updated)) {
        found->second = std::move(updated);
        return;
      }
    }
    ExportLocation added;
    ApplyRow(added, server, database, row);
    writes_.Insert(added);
  }

  void Commit() { writes_.Commit(); }

 private:
  ConfigStore::LocationWrites writes_;
  std::unordered_map<std::string, ExportLocation> known_;
};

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

// ImportLocations over a table that was just read.
void ImportIntoReadTable(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                         const std::string& server, const std::string& database) {
  ImportScope scope(erp, table);
  erp.OpenErpDatabase(server, database, true);
  std::vector<TervoLocationRow> rows;
  {
    OdbcStatement call(erp.Connection());
    call.SetTimeout(kErpShortCommandTimeout);
    if (call.Call(kLocationImportProcedure, {})) {
      RowReader reader;
      while (call.Fetch()) rows.push_back(reader.Read(call));
    }
    // Errors the procedure raises after its rows arrive only here; they cost the whole import.
    call.Drain();
  }
  LocationUpserts upserts(table, store);
  for (const TervoLocationRow& row : rows) upserts.Write(server, database, row);
  upserts.Commit();
}

}  // namespace

void UpsertLocation(LocationTable& table, ConfigStore& store, const std::string& server,
                    const std::string& database, const TervoLocationRow& row) {
  if (!table.IsOpen()) table.Open();
  LocationUpserts upserts(table, store);
  upserts.Write(server, database, row);
  upserts.Commit();
}

void ImportLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                     const std::string& server, const std::string& database) {
  // A table read before earlier imports would not know their rows and would add them again.
  if (table.IsOpen()) {
    table.Refresh();
  } else {
    table.Open();
  }
  ImportIntoReadTable(erp, table, store, server, database);
}

bool ImportAllLocations(ErpConnection& erp, LocationTable& table, ConfigStore& store,
                        const ImportFailureHandler& on_failure) {
  try {
    // Read once here and once after each database: the next import starts from that reading.
    if (table.IsOpen()) {
      table.Refresh();
    } else {
      table.Open();
    }
    // Many points of sale share one database: it is imported once, at its first row. Importing it
    // again would write the same rows again, and a failing one would fail once for every row.
    std::set<std::pair<std::string, std::string>> imported;
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string server = table.Current().SERWER;
      const std::string database = table.Current().BAZA;
      if (!imported.emplace(server, database).second) continue;
      try {
        ImportIntoReadTable(erp, table, store, server, database);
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
  return true;
}

}  // namespace kvx
