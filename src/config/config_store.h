#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

/// The configuration file Dane/dane.sqlite: creation and upgrade of its two tables and every
/// statement that reads or writes them. Text is stored as Windows-1250 bytes; texts longer than a
/// column's declared length are cut to it when saved.
class ConfigStore {
 public:
  /// Opens (creating when missing, never overwriting) the file and prepares its tables; throws on
  /// any failure.
  explicit ConfigStore(const std::filesystem::path& file);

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

  std::vector<AppParameter> ReadAppParameters();
  /// WARTOSC of the parameter, or an empty text when there is no such row.
  std::string GetAppParameter(const std::string& name);
  /// Parameter editor record: updates the value of an existing parameter.
  void SetAppParameter(const std::string& name, const std::string& value);

  void UpgradeSchema();
  void EnsureColumn(const std::string& name, const std::string& type);

 private:
  SqliteDb db_;
};

}  // namespace kvx
