#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kvx {

/// One open SQLite file. Errors throw std::runtime_error with SQLite's message.
class SqliteDb {
 public:
  /// How long a statement waits for a lock that another connection holds before it fails.
  static constexpr std::chrono::milliseconds kBusyTimeout{10000};

  /// Opens the file read-write, creating it when missing.
  explicit SqliteDb(const std::filesystem::path& file);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Execute(const std::string& sql);
  std::int64_t LastInsertId() const;
  /// Rows inserted, changed or deleted by the last statement.
  std::int64_t Changes() const;
  /// Rows inserted, changed or deleted through this connection since it was opened.
  std::int64_t TotalChanges() const;
  /// Writes a consistent copy of the whole file to `copy` (SQLite's backup interface), through a
  /// temporary file renamed into place, so that an earlier copy survives a failure on the way.
  void BackupTo(const std::filesystem::path& copy);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

/// One prepared statement; parameters are bound by name (":NAME") or by 1-based index.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const std::string& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void BindBytes(const char* name, std::string_view bytes);
  void BindInt(const char* name, std::int64_t value);
  void BindNull(const char* name);
  /// The 1-based index of a named parameter, for statements run many times.
  int ParameterIndex(const char* name) const;
  void BindBytes(int index, std::string_view bytes);
  void BindInt(int index, std::int64_t value);
  void BindNull(int index);
  /// Advances to the next row; false at the end.
  bool Step();
  /// Makes the statement ready to run again, its parameters unbound.
  void Reset();
  int ColumnCount() const;
  std::string ColumnName(int index) const;
  int ColumnIndex(std::string_view name) const;  // -1 when absent
  bool IsNull(int index) const;
  std::string Bytes(int index) const;
  std::int64_t Int(int index) const;

 private:
  void Check(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// A write transaction: BEGIN IMMEDIATE (waiting like any statement for another connection's
/// lock), rolled back when the object goes without Commit().
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void Commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace kvx
