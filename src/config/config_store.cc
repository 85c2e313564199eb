/*
 * Keeps the program's configuration in an SQLite file with two tables: KONFIGURACJA, one row per
 * export location, and KONFIG_APP, named application parameters. kColumns maps each KONFIGURACJA
 * column to an ExportLocation member, and the statement builders, binders and readers all walk it.
 * Text is stored as Windows-1250 bytes and read back as UTF-8. The constructor refuses an empty or
 * foreign file, then adds missing tables, parameter rows and columns. It then records the change
 * count that KeepCopyIfChanged compares against to decide when to back the file up.
 */
#include "config/config_store.h"

#include <array>
#include <stdexcept>
#include <variant>

#include "common/code_page.h"
#include "common/stored_moment.h"
#include "common/utf8_path.h"

namespace kvx {
namespace {

using Member = std::variant<std::string ExportLocation::*, bool ExportLocation::*,
                            std::optional<int> ExportLocation::*,
                            std::optional<LocalTime> ExportLocation::*>;

// One KONFIGURACJA column. The alternative held in member decides how BindColumn and ReadColumn
// convert the value.
struct Column {
  const char* name;
  const char* param;  // ":NAME"
  std::size_t length;  // characters a text column holds; 0 for other kinds
  Member member;
  bool in_editor = true;  // part of the location editor record
};

// #name serves both as the column name and as the ExportLocation field, so each field must be
// spelled exactly as its column.
#define KVX_COLUMN(name, length) Column{#name, ":" #name, length, &ExportLocation::name}

// Every column but ID, in table order.
const std::array<Column, 23> kColumns = {
    KVX_COLUMN(SERWER, 200),          KVX_COLUMN(BAZA, 200),
    KVX_COLUMN(ID_PS, 20),            KVX_COLUMN(NAZWA_PS, 50),
    KVX_COLUMN(LOKALIZACJA_PS, 255),  KVX_COLUMN(LISTA_REJESTROW, 200),
    KVX_COLUMN(LISTA_MAGAZYNOW, 200), KVX_COLUMN(KATALOG_DOCELOWY, 255),
    KVX_COLUMN(FTP_CZY_WYSYLAC, 0),   KVX_COLUMN(FTP_HOST, 255),
    KVX_COLUMN(FTP_UZYTKOWNIK, 255),  KVX_COLUMN(FTP_HASLO, 255),
    KVX_COLUMN(FTP_KATALOG, 255),     KVX_COLUMN(FTP_CZY_TRYB_PASYWNY, 0),
    KVX_COLUMN(FTP_PROXY_CZY_UZYWAC, 0), KVX_COLUMN(FTP_PROXY_ADRES, 50),
    KVX_COLUMN(FTP_PROXY_PORT, 0),    KVX_COLUMN(FTP_PROXY_UZYTKOWNIK, 128),
    KVX_COLUMN(FTP_PROXY_HASLO, 128), KVX_COLUMN(ID_PS_PAYBACK, 8),
    KVX_COLUMN(CZY_PS_Z_TERVO, 0),
    Column{"CENY_OSTATNIA_DATA_EKSPORTU_CAL", ":CENY_OSTATNIA_DATA_EKSPORTU_CAL", 0,
           &ExportLocation::CENY_OSTATNIA_DATA_EKSPORTU_CAL, false},
    KVX_COLUMN(FTP_PROTOKOL, 20),
};
#undef KVX_COLUMN

// Only the older columns are created here. The last four in kColumns come from UpgradeSchema,
// which also brings files of earlier versions up to date.
const char* const kCreateLocations =
    "CREATE TABLE IF NOT EXISTS KONFIGURACJA (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "SERWER VARCHAR(200), BAZA VARCHAR(200), ID_PS VARCHAR(20), NAZWA_PS VARCHAR(50), "
    "LOKALIZACJA_PS VARCHAR(255), LISTA_REJESTROW VARCHAR(200), LISTA_MAGAZYNOW VARCHAR(200), "
    "KATALOG_DOCELOWY VARCHAR(255), FTP_CZY_WYSYLAC BOOLEAN, FTP_HOST VARCHAR(255), "
    "FTP_UZYTKOWNIK VARCHAR(255), FTP_HASLO VARCHAR(255), FTP_KATALOG VARCHAR(255), "
    "FTP_CZY_TRYB_PASYWNY BOOLEAN DEFAULT FALSE, FTP_PROXY_CZY_UZYWAC BOOLEAN, "
    "FTP_PROXY_ADRES VARCHAR(50), FTP_PROXY_PORT INTEGER, FTP_PROXY_UZYTKOWNIK VARCHAR(128), "
    "FTP_PROXY_HASLO VARCHAR(128))";

const char* const kCreateParameters =
    "CREATE TABLE IF NOT EXISTS KONFIG_APP (NAZWA VARCHAR(50), NAZWA_WYSWIETLANA VARCHAR(100), "
    "WARTOSC VARCHAR(255))";

// Each parameter's row is added where it is missing: a new file gets all of them, a file of an
// earlier version the ones added since.
const AppParameter kDefaultParameters[] = {
    {kDravoAddressParameter, "Adres webservice DRAVO",
     "https://dravo.tervo.pl/Dravo-OUT/DravoService.dll/soap/IDravoService"},
    {kParallelLocationsParameter, "Liczba lokalizacji eksportowanych jednocześnie", "1"},
};

// Windows-1250 holds one byte per character, so cutting the bytes cuts characters.
std::string StoredText(const std::string& utf8, std::size_t length) {
  // A 300-character FTP_HOST keeps its first 255 bytes. A length of 0 leaves the text whole.
  std::string bytes = Utf8ToCp1250(utf8);
  if (length > 0 && bytes.size() > length) bytes.resize(length);
  return bytes;
}

// The six spellings are matched exactly. Any other text falls back to the integer value, so "1" is
// true and "0" false.
bool ReadBool(const SqliteStatement& row, int index) {
  if (row.IsNull(index)) return false;
  const std::string text = row.Bytes(index);
  if (text == "TRUE" || text == "True" || text == "true") return true;
  if (text == "FALSE" || text == "False" || text == "false") return false;
  return row.Int(index) != 0;
}

void BindColumn(SqliteStatement& statement, int index, const Column& column,
                const ExportLocation& location) {
  std::visit(
      [&](auto member) {
        const auto& value = location.*member;
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          statement.BindBytes(index, StoredText(value, column.length));
        } else if constexpr (std::is_same_v<T, bool>) {
          // Booleans go in as 1 and 0, which ReadBool reads back through its integer fallback.
          statement.BindInt(index, value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::optional<int>>) {
          value ? statement.BindInt(index, *value) : statement.BindNull(index);
        } else {
          // The remaining alternative, std::optional<LocalTime>, is stored as ToStorageText's
          // text. Each empty optional becomes NULL.
          value ? statement.BindBytes(index, ToStorageText(*value)) : statement.BindNull(index);
        }
      },
      column.member);
}

void BindColumn(SqliteStatement& statement, const Column& column, const ExportLocation& location) {
  // This looks the parameter up by name on every call. LocationWrites instead caches the indexes
  // once per statement.
  BindColumn(statement, statement.ParameterIndex(column.param), column, location);
}

// Returns false for a DATETIME cell that could not be read, which is then taken as empty.
bool ReadColumn(const SqliteStatement& row, int index, const Column& column,
                ExportLocation& location) {
  bool readable = true;
  std::visit(
      [&](auto member) {
        auto& value = location.*member;
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          value = Cp1250ToUtf8(row.Bytes(index));
        } else if constexpr (std::is_same_v<T, bool>) {
          value = ReadBool(row, index);
        } else if constexpr (std::is_same_v<T, std::optional<int>>) {
          value = row.IsNull(index) ? std::nullopt
                                    : std::optional<int>(static_cast<int>(row.Int(index)));
        } else {
          const std::string text = row.Bytes(index);
          // An empty cell means no moment and still counts as readable. Only a non-empty text that
          // ReadStoredMoment rejects makes this return false.
          value = text.empty() ? std::nullopt : ReadStoredMoment(text);
          readable = text.empty() || value.has_value();
        }
      },
      column.member);
  return readable;
}

ExportLocation ReadRow(const SqliteStatement& row, std::vector<std::string>& unreadable) {
  ExportLocation location;
  location.ID = row.Int(row.ColumnIndex("ID"));
  for (const Column& column : kColumns) {
    const int index = row.ColumnIndex(column.name);
    // A column the table lacks (index < 0) keeps the member's default. An unreadable date adds
    // NAME = "text", with the cell's stored bytes, to unreadable.
    if (index < 0 || ReadColumn(row, index, column, location)) continue;
    unreadable.push_back(std::string(column.name) + " = \"" + row.Bytes(index) + "\"");
  }
  return location;
}

bool Written(const Column& column, bool editor_record) {
  // A full row writes every column. The editor record writes only in_editor columns, so saving
  // from the editor keeps the stored CENY_OSTATNIA_DATA_EKSPORTU_CAL.
  return column.in_editor || !editor_record;
}

std::string UpdateStatement(bool editor_record) {
  // For the editor record this assigns 22 of the 23 columns; otherwise it assigns all 23, each as
  // NAME=:NAME.
  std::string sql = "UPDATE KONFIGURACJA SET ";
  const char* separator = "";
  for (const Column& column : kColumns) {
    if (!Written(column, editor_record)) continue;
    sql += std::string(separator) + column.name + "=" + column.param;
    separator = ", ";
  }
  return sql + " WHERE ID=:ID";
}

std::string InsertStatement() {
  std::string names, params;
  const char* separator = "";
  for (const Column& column : kColumns) {
    // An insert carries only editor columns, so it gives a new row no
    // CENY_OSTATNIA_DATA_EKSPORTU_CAL value.
    if (!column.in_editor) continue;
    names += std::string(separator) + column.name;
    params += std::string(separator) + column.param;
    separator = ", ";
  }
  return "INSERT INTO KONFIGURACJA (" + names + ") VALUES (" + params + ")";
}

// The index of each editor column's parameter in a statement, in kColumns order (-1 for the rest).
std::vector<int> EditorParameters(const SqliteStatement& statement) {
  std::vector<int> indexes;
  for (const Column& column : kColumns) {
    // The result lines up with kColumns by position. BindEditorRecord relies on this when it walks
    // both with one counter.
    indexes.push_back(column.in_editor ? statement.ParameterIndex(column.param) : -1);
  }
  return indexes;
}

void BindEditorRecord(SqliteStatement& statement, const std::vector<int>& indexes,
                      const ExportLocation& location) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (kColumns[i].in_editor) BindColumn(statement, indexes[i], kColumns[i], location);
  }
}

void RunUpdate(SqliteDb& db, const ExportLocation& location, bool editor_record) {
  SqliteStatement statement(db, UpdateStatement(editor_record));
  for (const Column& column : kColumns)
    if (Written(column, editor_record)) BindColumn(statement, column, location);
  // If no row has this ID, the update changes nothing.
  statement.BindInt(":ID", location.ID);
  statement.Step();
}

}  // namespace

namespace {

// How the user gets the configuration back, named in every error about a damaged file.
std::string RestoreHint(const std::filesystem::path& file) {
  // The copy is looked for when the message is built. If the existence test itself fails, that
  // counts as no copy.
  const std::filesystem::path copy = ConfigStore::CopyOf(file);
  std::error_code absent;
  if (!std::filesystem::exists(copy, absent)) {
    return " Kopii konfiguracji nie ma (" + Utf8FromPath(copy) + ").";
  }
  return " Kopia z ostatniego uruchomienia, które zmieniło konfigurację: " + Utf8FromPath(copy) +
         ". Aby ją przywrócić, zamknij program i skopiuj ją w miejsce " + Utf8FromPath(file) + ".";
}

// An existing file that is empty would silently become an empty configuration: every location
// gone. It is refused, never replaced.
bool ExistingConfiguration(const std::filesystem::path& file) {
  std::error_code error;
  // If the size cannot be read, as for a missing file, the file counts as new.
  const auto size = std::filesystem::file_size(file, error);
  if (error) return false;
  if (size == 0) {
    throw std::runtime_error("Plik konfiguracji " + Utf8FromPath(file) + " jest pusty." +
                             RestoreHint(file));
  }
  return true;
}

}  // namespace

std::filesystem::path ConfigStore::CopyOf(const std::filesystem::path& file) {
  // "dane/konfig.db" gives "dane/konfig_kopia.db". A name without an extension simply gains
  // "_kopia".
  return file.parent_path() / (file.stem().native() + PathFromUtf8("_kopia").native() +
                               file.extension().native());
}

ConfigStore::ConfigStore(const std::filesystem::path& file)
    : file_(file), existed_(ExistingConfiguration(file)), db_(file) {
  // Each error from here through UpgradeSchema is rethrown as std::runtime_error with the restore
  // hint added. An empty file was already refused, with its hint, before db_ opened.
  try {
    // A file that exists but has lost the location table is someone else's or damaged: the tables
    // are never made afresh over it.
    if (existed_ && !HasTable("KONFIGURACJA")) {
      throw std::runtime_error("Plik konfiguracji " + Utf8FromPath(file) +
                               " nie zawiera tabeli KONFIGURACJA.");
    }
    db_.Execute(kCreateLocations);
    db_.Execute(kCreateParameters);
    for (const AppParameter& parameter : kDefaultParameters) {
      // A row is added only when no row of that NAZWA exists, so a value the user changed is never
      // reset.
      SqliteStatement insert(db_,
                             "INSERT INTO KONFIG_APP (NAZWA, NAZWA_WYSWIETLANA, WARTOSC) "
                             "SELECT :NAZWA, :NAZWA_WYSWIETLANA, :WARTOSC WHERE NOT EXISTS "
                             "(SELECT 1 FROM KONFIG_APP WHERE NAZWA=:NAZWA)");
      insert.BindBytes(":NAZWA", Utf8ToCp1250(parameter.NAZWA));
      insert.BindBytes(":NAZWA_WYSWIETLANA", Utf8ToCp1250(parameter.NAZWA_WYSWIETLANA));
      insert.BindBytes(":WARTOSC", Utf8ToCp1250(parameter.WARTOSC));
      insert.Step();
    }
    UpgradeSchema();
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + RestoreHint(file));
  }
  // The count is taken after setup, so tables, rows and columns added just now do not count as
  // changes.
  changes_at_open_ = db_.TotalChanges();
}

bool ConfigStore::HasTable(const std::string& name) {
  SqliteStatement query(db_, "SELECT 1 FROM SQLITE_MASTER WHERE type='table' AND name=:NAME");
  query.BindBytes(":NAME", name);
  return query.Step();
}

void ConfigStore::KeepCopyIfChanged() {
  // The backup is skipped only when nothing changed since open and a copy already exists. A
  // missing copy is made even for an unchanged file.
  if (db_.TotalChanges() == changes_at_open_ && std::filesystem::exists(CopyOf(file_))) return;
  db_.BackupTo(CopyOf(file_));
  // The new baseline makes a second call without further changes do nothing.
  changes_at_open_ = db_.TotalChanges();
}

void ConfigStore::UpgradeSchema() {
  // ALTER TABLE appends, and these run in the order of kColumns' last four entries. Readers find
  // columns by name in any case.
  EnsureColumn("ID_PS_PAYBACK", "VARCHAR(8)");
  EnsureColumn("CZY_PS_Z_TERVO", "BOOLEAN");
  EnsureColumn("CENY_OSTATNIA_DATA_EKSPORTU_CAL", "DATETIME");
  // Chosen in the editor and never written by the import, so that a secure transport survives
  // every import of FTP_HOST. Rows older than the column go on with plain FTP.
  EnsureColumn("FTP_PROTOKOL", "VARCHAR(20) DEFAULT 'FTP'");
}

// A substring test on the stored CREATE text: each added column lengthens it, so a second start
// finds every name and adds nothing.
void ConfigStore::EnsureColumn(const std::string& name, const std::string& type) {
  // The name is pasted into the SQL text, so only the fixed names from UpgradeSchema may come
  // here. A name found anywhere in the stored CREATE text counts as present.
  SqliteStatement query(db_, "select * from  SQLITE_MASTER where sql like '%" + name +
                                 "%' and name='KONFIGURACJA' limit 1");
  if (!query.Step()) db_.Execute("ALTER TABLE KONFIGURACJA ADD " + name + " " + type);
}

std::vector<ExportLocation> ConfigStore::ReadLocations() {
  SqliteStatement query(db_, "SELECT * FROM KONFIGURACJA ORDER BY ID");
  std::vector<ExportLocation> rows;
  while (query.Step()) rows.push_back(ReadRowNoting(query));
  return rows;
}

ExportLocation ConfigStore::ReadRowNoting(const SqliteStatement& row) {
  std::vector<std::string> unreadable;
  ExportLocation location = ReadRow(row, unreadable);
  // noted_ lives as long as the store, so repeated walks over one bad cell report it once. With no
  // on_unreadable_ set, nothing is reported or remembered.
  for (const std::string& cell : unreadable) {
    const std::string message = "Nieczytelna data w konfiguracji (lokalizacja ID " +
                                std::to_string(location.ID) + ", " + cell +
                                "): przyjęto, że jej nie ma.";
    // Every walk reads the rows again; one line per cell is enough.
    if (on_unreadable_ && noted_.insert(message).second) on_unreadable_(message);
  }
  return location;
}

std::optional<ExportLocation> ConfigStore::ReadLocation(std::int64_t id) {
  SqliteStatement query(db_, "SELECT * FROM KONFIGURACJA WHERE ID= :ID");
  query.BindInt(":ID", id);
  if (!query.Step()) return std::nullopt;
  ExportLocation location = ReadRowNoting(query);
  // Even a readable date is dropped. UpdateLocation never writes this column, so the stored value
  // survives an edit.
  location.CENY_OSTATNIA_DATA_EKSPORTU_CAL.reset();  // not part of the editor record
  return location;
}

std::int64_t ConfigStore::InsertLocation(const ExportLocation& location) {
  SqliteStatement statement(db_, InsertStatement());
  for (const Column& column : kColumns)
    if (column.in_editor) BindColumn(statement, column, location);
  statement.Step();
  return db_.LastInsertId();
}

void ConfigStore::UpdateLocation(const ExportLocation& location) {
  RunUpdate(db_, location, true);
}

void ConfigStore::SaveLocationRow(const ExportLocation& location) {
  // Writes every column, CENY_OSTATNIA_DATA_EKSPORTU_CAL included.
  RunUpdate(db_, location, false);
}

// Every write through one LocationWrites runs inside transaction_ and reuses these two prepared
// statements. Their parameter indexes are looked up once, which needs insert_ and update_ built
// first.
ConfigStore::LocationWrites::LocationWrites(ConfigStore& store)
    : db_(store.db_),
      transaction_(db_),
      insert_(db_, InsertStatement()),
      update_(db_, UpdateStatement(true)),
      insert_params_(EditorParameters(insert_)),
      update_params_(EditorParameters(update_)),
      update_id_(update_.ParameterIndex(":ID")) {}

std::int64_t ConfigStore::LocationWrites::Insert(const ExportLocation& location) {
  // Reset lets the statement run again. Every editor parameter is rebound, so no value from the
  // previous row remains.
  insert_.Reset();
  BindEditorRecord(insert_, insert_params_, location);
  insert_.Step();
  return db_.LastInsertId();
}

bool ConfigStore::LocationWrites::Update(const ExportLocation& location) {
  update_.Reset();
  BindEditorRecord(update_, update_params_, location);
  update_.BindInt(update_id_, location.ID);
  update_.Step();
  // False means no row was changed, as when no row has location.ID.
  return db_.Changes() > 0;
}

void ConfigStore::LocationWrites::Commit() { transaction_.Commit(); }

void ConfigStore::DeleteLocation(std::int64_t id) {
  SqliteStatement statement(db_, "DELETE FROM KONFIGURACJA WHERE ID=:ID");
  statement.BindInt(":ID", id);
  statement.Step();
}

std::vector<AppParameter> ConfigStore::ReadAppParameters() {
  SqliteStatement query(db_, "SELECT NAZWA, NAZWA_WYSWIETLANA, WARTOSC FROM KONFIG_APP");
  std::vector<AppParameter> rows;
  while (query.Step()) {
    rows.push_back({Cp1250ToUtf8(query.Bytes(0)), Cp1250ToUtf8(query.Bytes(1)),
                    Cp1250ToUtf8(query.Bytes(2))});
  }
  return rows;
}

std::string ConfigStore::GetAppParameter(const std::string& name) {
  SqliteStatement query(db_, "SELECT * FROM KONFIG_APP WHERE NAZWA= :NAZWA");
  query.BindBytes(":NAZWA", Utf8ToCp1250(name));
  // A missing parameter and an empty value both give an empty string.
  if (!query.Step()) return {};
  return Cp1250ToUtf8(query.Bytes(query.ColumnIndex("WARTOSC")));
}

void ConfigStore::SetAppParameter(const std::string& name, const std::string& value) {
  // This only updates an existing row; a name without a row is not added.
  SqliteStatement statement(db_,
                            "UPDATE KONFIG_APP SET NAZWA=:NAZWA, WARTOSC=:WARTOSC WHERE NAZWA=:NAZWA");
  statement.BindBytes(":NAZWA", Utf8ToCp1250(name));
  statement.BindBytes(":WARTOSC", Utf8ToCp1250(value));
  statement.Step();
}

std::optional<int> ReadParallelLocations(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Anything longer than two characters fails before any digit is read, so "007" is refused and "
  // 7\t" gives 7. "0" fails on the range check below.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxParallelLocations) return std::nullopt;
  return value;
}

int ConfigStore::ParallelLocations() {
  const std::string text = GetAppParameter(kParallelLocationsParameter);
  if (const std::optional<int> value = ReadParallelLocations(text)) return *value;
  const std::string message = std::string("Nieprawidłowa wartość parametru ") +
                              kParallelLocationsParameter + " = \"" + text +
                              "\" (dozwolone 1-" + std::to_string(kMaxParallelLocations) +
                              "): przyjęto 1.";
  // As in ReadRowNoting, each distinct message is reported once per store. The fallback of 1 is
  // returned whether or not it was reported.
  if (on_unreadable_ && noted_.insert(message).second) on_unreadable_(message);
  return 1;
}

}  // namespace kvx
