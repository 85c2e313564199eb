/*
 * Wraps the SQLite C interface in owning classes: SqliteDb holds one connection, SqliteStatement
 * one prepared statement on it, and SqliteTransaction one BEGIN IMMEDIATE span ended by COMMIT or
 * ROLLBACK. SQLite failures are thrown as std::runtime_error prefixed with kDataFileError; an
 * unknown parameter name is a std::logic_error instead. Statements and transactions keep the
 * connection or its raw handle, so the SqliteDb must outlive them.
 */
#include "config/sqlite_db.h"

#include <sqlite3.h>

#include <stdexcept>

#include "common/private_files.h"
#include "common/utf8_path.h"

namespace kvx {
namespace {

// SQLite's own messages are English; the user learns at least where the error comes from.
const std::string kDataFileError = "Błąd pliku danych: ";

}  // namespace

SqliteDb::SqliteDb(const std::filesystem::path& file) {
  // SQLite would create the file readable by every user; it holds the FTP passwords.
  CreatePrivateFileIfMissing(file);
  const int rc = sqlite3_open_v2(Utf8FromPath(file).c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails; its message is then the detailed
    // one, and the handle must still be closed.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("Nie można otworzyć pliku danych " + Utf8FromPath(file) + ": " +
                             message);
  }
  // Another program (the window mode saving a location) may hold the file for a moment: wait for
  // it rather than fail a scheduled run at once.
  sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::Execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message SQLite allocates must be released with sqlite3_free; freeing a null pointer does
    // nothing.
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw std::runtime_error(kDataFileError + message);
  }
}

std::int64_t SqliteDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t SqliteDb::Changes() const { return sqlite3_changes64(db_); }

std::int64_t SqliteDb::TotalChanges() const { return sqlite3_total_changes64(db_); }

void SqliteDb::BackupTo(const std::filesystem::path& copy) {
  std::filesystem::path fresh = copy;
  fresh += ".nowa";
  // Clears a leftover from an earlier failed backup, so the new file starts empty.
  std::filesystem::remove(fresh);
  CreatePrivateFileIfMissing(fresh);
  {
    // Scoped so that the target connection closes before the rename and no longer holds the file.
    SqliteDb target(fresh);
    sqlite3_backup* backup = sqlite3_backup_init(target.db_, "main", db_, "main");
    if (backup == nullptr) throw std::runtime_error(kDataFileError + sqlite3_errmsg(target.db_));
    // A step count of -1 copies every page in one step.
    const int rc = sqlite3_backup_step(backup, -1);
    // Called before the result is checked, so the backup object is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw std::runtime_error(kDataFileError + sqlite3_errstr(rc));
  }
  // Only a finished copy replaces the earlier one.
  std::filesystem::rename(fresh, copy);
}

SqliteStatement::SqliteStatement(SqliteDb& db, const std::string& sql) : db_(db.handle()) {
  // A length of -1 tells SQLite to read the SQL up to its terminating NUL.
  Check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr));
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Check(int rc) const {
  if (rc != SQLITE_OK) throw std::runtime_error(kDataFileError + sqlite3_errmsg(db_));
}

int SqliteStatement::ParameterIndex(const char* name) const {
  const int index = sqlite3_bind_parameter_index(stmt_, name);
  // An index of 0 means the statement has no parameter with that name, including its colon, such
  // as ":ID".
  if (index == 0) throw std::logic_error(std::string("Nieznany parametr zapytania: ") + name);
  return index;
}

void SqliteStatement::BindBytes(const char* name, std::string_view bytes) {
  BindBytes(ParameterIndex(name), bytes);
}

void SqliteStatement::BindInt(const char* name, std::int64_t value) {
  BindInt(ParameterIndex(name), value);
}

void SqliteStatement::BindNull(const char* name) { BindNull(ParameterIndex(name)); }

void SqliteStatement::BindBytes(int index, std::string_view bytes) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the viewed text may end after this
  // call.
  Check(sqlite3_bind_text(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT));
}

void SqliteStatement::BindInt(int index, std::int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::BindNull(int index) { Check(sqlite3_bind_null(stmt_, index)); }

void SqliteStatement::Reset() {
  // The error of a failed step was thrown by Step(); reset only repeats it.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as busy after the wait or a constraint failure, is thrown.
  throw std::runtime_error(kDataFileError + sqlite3_errmsg(db_));
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string SqliteStatement::ColumnName(int index) const {
  return sqlite3_column_name(stmt_, index);
}

int SqliteStatement::ColumnIndex(std::string_view name) const {
  for (int i = 0; i < ColumnCount(); ++i) {
    // Matches column names without regard to case and returns the first match.
    if (sqlite3_stricmp(sqlite3_column_name(stmt_, i), std::string(name).c_str()) == 0) return i;
  }
  return -1;
}

bool SqliteStatement::IsNull(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::string SqliteStatement::Bytes(int index) const {
  // sqlite3_column_text is called before sqlite3_column_bytes, so the length is that of the text
  // returned. A NULL cell gives empty text, and embedded NUL bytes are kept.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
              : std::string();
}

std::int64_t SqliteStatement::Int(int index) const { return sqlite3_column_int64(stmt_, index); }

// IMMEDIATE takes the write lock at the start, so a conflict shows up here and not at a later
// write.
SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
  // Errors are ignored here, so the destructor never throws.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  db_.Execute("COMMIT");
  // Cleared only after COMMIT succeeds, so a failed COMMIT is still rolled back by the destructor.
  open_ = false;
}

}  // namespace kvx
