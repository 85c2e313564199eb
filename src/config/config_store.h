#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/export_location.h"
#include "config/sqlite_db.h"

namespace kvx {

struct AppParameter {
  std::string NAZWA;
  std::string NAZWA_WYSWIETLANA;
  std::string WARTOSC;
};

inline constexpr const char* kDravoAddressParameter = "ADRES_WEBSERVICE_DRAVO";
/// How many locations /AUTO exports at once; 1 (the default) exports them one after another.
inline constexpr const char* kParallelLocationsParameter = "LICZBA_LOKALIZACJI_JEDNOCZESNIE";
inline constexpr int kMaxParallelLocations = 32;

/// The parameter's value when the text is a whole number from 1 to kMaxParallelLocations (digits
/// only, blanks around them allowed); nothing otherwise.
std::optional<int> ReadParallelLocations(std::string_view text);

/// The configuration file Dane/dane.sqlite: creation and upgrade of its two tables and every
/// statement that reads or writes them. Text is stored as Windows-1250 bytes; texts longer than a
/// column's declared length are cut to it when saved.
class ConfigStore {
 public:
  /// Opens (creating when missing, never overwriting) the file and prepares its tables; throws on
  /// any failure. An existing file that is empty, not a database or without the location table is
  /// refused, never made afresh; the error says where the last copy is and how to restore it.
  explicit ConfigStore(const std::filesystem::path& file);

  /// Where the copy of a configuration file is kept: beside it, "dane_kopia.sqlite".
  static std::filesystem::path CopyOf(const std::filesystem::path& file);
  /// Copies the file beside itself when this connection changed it, or when there is no copy yet.
  void KeepCopyIfChanged();

  /// Every row of KONFIGURACJA, in table order.
  std::vector<ExportLocation> ReadLocations();
  /// The location editor record of one row, or nothing when the ID is unknown.
  std::optional<ExportLocation> ReadLocation(std::int64_t id);
  /// Editor record, new row: every column but ID and the price moment; returns the new ID.
  std::int64_t InsertLocation(const ExportLocation& location);
  /// Editor record, existing row: every column but the price moment.
  void UpdateLocation(const ExportLocation& location);
  /// Location table: writes all columns of the row back.
  void SaveLocationRow(const ExportLocation& location);
  void DeleteLocation(std::int64_t id);

  /// Many editor records written as one: one transaction and statements prepared once. Nothing
  /// is written unless Commit() is called; an object that goes without it rolls every write back.
  class LocationWrites {
   public:
    explicit LocationWrites(ConfigStore& store);
    /// As InsertLocation; returns the new ID.
    std::int64_t Insert(const ExportLocation& location);
    /// As UpdateLocation; false when no row has the ID.
    bool Update(const ExportLocation& location);
    void Commit();

   private:
    SqliteDb& db_;
    SqliteTransaction transaction_;
    SqliteStatement insert_;
    SqliteStatement update_;
    std::vector<int> insert_params_;
    std::vector<int> update_params_;
    int update_id_;
  };

  std::vector<AppParameter> ReadAppParameters();
  /// WARTOSC of the parameter, or an empty text when there is no such row.
  std::string GetAppParameter(const std::string& name);
  /// Parameter editor record: updates the value of an existing parameter.
  void SetAppParameter(const std::string& name, const std::string& value);
  /// How many locations /AUTO exports at once: the parameter's value, or 1 when the value is not
  /// one the parameter takes (an edited file), which is then said once in bledy.txt through the
  /// same report as unreadable cells.
  int ParallelLocations();

  void UpgradeSchema();
  void EnsureColumn(const std::string& name, const std::string& type);

  /// A DATETIME cell no known form reads is taken as empty for its row, and said here once.
  void ReportUnreadableCellsTo(std::function<void(const std::string& message)> report) {
    on_unreadable_ = std::move(report);
  }

 private:
  ExportLocation ReadRowNoting(const SqliteStatement& row);
  bool HasTable(const std::string& name);

  std::filesystem::path file_;
  bool existed_;
  SqliteDb db_;
  std::int64_t changes_at_open_ = 0;
  std::function<void(const std::string&)> on_unreadable_;
  std::set<std::string> noted_;
};

}  // namespace kvx
