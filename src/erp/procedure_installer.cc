/*
 * Installs a procedure script into one ERP database. The script is split into GO-separated
 * batches, each is executed until the first failure, and then the protocol version and the
 * script's fingerprint are registered in WERSJE_PROTOKOLOW. InstallIntoDatabase wraps Install,
 * turning a std::exception into a log entry and always closing the database. Needed compares the
 * registered version and fingerprint with this program's to decide whether an install may be
 * skipped.
 */
#include "erp/procedure_installer.h"

#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "common/error_log.h"
#include "erp/odbc.h"
#include "erp/script_batches.h"
#include "sql/procedure_script.h"

namespace kvx {
namespace {

// Inserts this program's row of WERSJE_PROTOKOLOW or, when it exists, changes only its version,
// keeping the moment of the first registration.
constexpr const char* kRegistrationStatement =
    "DECLARE @WERSJA_PROTOKOLU INT, @ID_APLIKACJI UNIQUEIDENTIFIER, @NAZWA_APLIKACJI VARCHAR(20)\r\n"
    "SET @WERSJA_PROTOKOLU = ?\r\n"
    "SET @ID_APLIKACJI = ?\r\n"
    "SET @NAZWA_APLIKACJI = ?\r\n"
    "IF NOT EXISTS (SELECT 1 FROM WERSJE_PROTOKOLOW WHERE ID_APLIKACJI = @ID_APLIKACJI AND "
    "NAZWA_APLIKACJI = @NAZWA_APLIKACJI)\r\n"
    "  INSERT INTO WERSJE_PROTOKOLOW (ID_APLIKACJI, NAZWA_APLIKACJI, WERSJA_PROTOKOLU, DATA_WEJSCIA)\r\n"
    "  VALUES (@ID_APLIKACJI, @NAZWA_APLIKACJI, @WERSJA_PROTOKOLU, GETDATE())\r\n"
    "ELSE\r\n"
    "  UPDATE WERSJE_PROTOKOLOW SET WERSJA_PROTOKOLU = @WERSJA_PROTOKOLU\r\n"
    "  WHERE ID_APLIKACJI = @ID_APLIKACJI AND NAZWA_APLIKACJI = @NAZWA_APLIKACJI";

// Placed ahead of the batch error text in the exception Install throws.
constexpr const char* kScriptFailedMessage = "Błąd w skrypcie procedur.";

std::string BatchErrorText(const ScriptBatch& batch, const std::exception& failure) {
  char lines[64];
  std::snprintf(lines, sizeof lines, "Błędne komendy w liniach %d-%d", batch.first_line,
                batch.last_line);
  std::string text = lines;
  const auto* odbc = dynamic_cast<const OdbcError*>(&failure);
  if (odbc == nullptr || odbc->records().empty()) return text + "\r\n" + failure.what();
  const auto& records = odbc->records();
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    text += "\r\n" + record->message;
  }
  return text;
}

}  // namespace

// sodium_init returns a negative value only on failure; calling it again is harmless. Each batch
// is hashed with "\r\nGO\r\n" appended, the same form for every script.
int ScriptFingerprint(std::string_view script) {
  if (sodium_init() < 0) throw std::runtime_error("Nie można uruchomić biblioteki kryptograficznej.");
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const ScriptBatch& batch : SplitScriptBatches(SplitLines(script))) {
    const std::string text = batch.text + "\r\nGO\r\n";
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
  }
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, hash);
  // The first four hash bytes are read big-endian and the top bit is cleared to fit a non-negative
  // int. If bytes 0x80 0 0 0 mask to 0, 1 is returned, because 0 stands for a missing row.
  const std::uint32_t bits = (std::uint32_t{hash[0]} << 24 | std::uint32_t{hash[1]} << 16 |
                              std::uint32_t{hash[2]} << 8 | hash[3]) & 0x7fffffffu;
  return bits == 0 ? 1 : static_cast<int>(bits);
}

ProcedureInstaller::ProcedureInstaller(ErpConnection& erp, const AppPaths& paths, Clock& clock)
    : ProcedureInstaller(erp, paths, clock, ProcedureScript()) {}

ProcedureInstaller::ProcedureInstaller(ErpConnection& erp, const AppPaths& paths, Clock& clock,
                                       std::string_view script)
    : erp_(erp), paths_(paths), clock_(clock), script_(script) {}

bool ProcedureInstaller::RunScript(const std::vector<std::string>& lines) {
  // Cleared first, so a successful run leaves it empty.
  last_script_error_.clear();
  for (const ScriptBatch& batch : SplitScriptBatches(lines)) {
    try {
      ExecuteBatch(batch.text);
    } catch (const std::exception& failure) {
      last_script_error_ = BatchErrorText(batch, failure);
      return false;
    }
  }
  return true;
}

void ProcedureInstaller::ExecuteBatch(const std::string& text) {
  // A zero time-out lets a long batch run without limit.
  erp_.Connection().ExecuteBatch(text, std::chrono::seconds(0));
}

bool ProcedureInstaller::InstallIntoDatabase(const std::string& server,
                                             const std::string& database,
                                             bool only_when_needed) {
  // The destructor closes the database on every way out, including a throwing AppendToLog.
  struct CloseAtEnd {
    ErpConnection& erp;
    ~CloseAtEnd() { erp.CloseErpDatabase(); }
  } close_at_end{erp_};
  std::string entry;
  try {
    Install(server, database, only_when_needed);
  } catch (const std::exception& failure) {
    // Only std::exception is caught; anything else propagates, though the database is still
    // closed.
    entry = InstallerFailureEntry(clock_.Now(), server, database, failure.what());
  }
  if (entry.empty()) return true;
  AppendToLog(paths_.InstallerLog(), entry);
  return false;
}

void ProcedureInstaller::Install(const std::string& server, const std::string& database,
                                 bool only_when_needed) {
  erp_.OpenErpDatabase(server, database, false);
  // Skipping also leaves both registrations untouched.
  if (only_when_needed && !Needed()) return;
  // The batch's lines and the server's own messages say why, not only that it failed.
  if (!RunScript(SplitLines(script_))) {
    throw std::runtime_error(std::string(kScriptFailedMessage) + " " + last_script_error_);
  }
  // Registered under the program's own identity and name.
  Register(ProtocolVersion, ApplicationId, ApplicationName);
  // Last: a database whose installation stopped before this keeps an older fingerprint and gets
  // the script again at the next run.
  Register(ScriptFingerprint(script_), ScriptFingerprintId, ScriptFingerprintName);
}

// A later version belongs to a newer program, whose procedures stay; at this program's version a
// script corrected since (or installed before fingerprints were kept) is installed again.
bool ProcedureInstaller::Needed() {
  // A lower registered version needs the install, and a higher one belongs to a newer program and
  // is left alone.
  const int version = erp_.CheckProtocolVersion().version;
  if (version != ProtocolVersion) return version < ProtocolVersion;
  return erp_.RegisteredVersion(ScriptFingerprintId, ScriptFingerprintName) !=
         ScriptFingerprint(script_);
}

void ProcedureInstaller::Register(int version, const char* id, const char* name) {
  // A short time-out applies because registration is a single small statement.
  OdbcStatement statement(erp_.Connection());
  statement.SetTimeout(kErpShortCommandTimeout);
  // Values bind in the order of the three "?" markers: version, identity, name.
  statement.Execute(kRegistrationStatement, {OdbcParam::Int(version),
                                             OdbcParam::Text(std::string(id)),
                                             OdbcParam::Text(std::string(name))});
  // Consumes every result, so errors the server sends after the rows are raised here.
  statement.Drain();
}

}  // namespace kvx
