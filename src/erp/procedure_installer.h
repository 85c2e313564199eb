#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/app_paths.h"
#include "common/clock.h"
#include "erp/erp_connection.h"

namespace kvx {

/// Where the installer registers the fingerprint of the script it installed, so that a changed
/// script reaches a database without a new protocol version: a row of WERSJE_PROTOKOLOW of its own,
/// with the fingerprint as WERSJA_PROTOKOLU. Its identity and name are not the program's, so a
/// program that looks up its own row (every earlier version does) never meets it; the name fits
/// NAZWA_APLIKACJI, VARCHAR(20).
inline constexpr const char* ScriptFingerprintId = "28A695C1-72D7-4694-A427-F6C4C598AAC9";
inline constexpr const char* ScriptFingerprintName = "TervoKVXExporter.sql";

/// The fingerprint of a procedure script: 31 bits of the SHA-256 of its batches as they are
/// executed, never 0 (a missing row reads as 0). Any change of a batch changes it; line endings
/// and empty lines between batches do not.
int ScriptFingerprint(std::string_view script);

/// Installs the procedure script into ERP databases and registers the protocol version there.
/// Failures are written to bledy_ins.txt, one entry per database.
class ProcedureInstaller {
 public:
  /// Installs the program's own script, ProcedureScript().
  ProcedureInstaller(ErpConnection& erp, const AppPaths& paths, Clock& clock);
  /// Installs another script text, kept by reference.
  ProcedureInstaller(ErpConnection& erp, const AppPaths& paths, Clock& clock,
                     std::string_view script);

  /// Executes the script's batches (separated by "GO" lines) in order on the open connection and
  /// stops at the first failing one. True when every batch ran. After a failure LastScriptError()
  /// names the failing batch's lines and the server's errors.
  bool RunScript(const std::vector<std::string>& lines);
  /// Executes one batch as it is, without time-out; errors propagate.
  void ExecuteBatch(const std::string& text);

  /// Installs the script into one database and registers ProtocolVersion and the script's
  /// fingerprint; with only_when_needed a database registered with a later version, or with
  /// ProtocolVersion and this script's fingerprint, is left alone. False (and a log entry) when
  /// anything failed; never throws for database errors. The connection is closed afterwards.
  bool InstallIntoDatabase(const std::string& server, const std::string& database,
                           bool only_when_needed);

  /// "Błędne komendy w liniach first-last" and the errors of the last failed RunScript, newest first;
  /// empty after a successful one.
  const std::string& LastScriptError() const noexcept { return last_script_error_; }

 private:
  void Install(const std::string& server, const std::string& database, bool only_when_needed);
  bool Needed();
  void Register(int version, const char* id, const char* name);

  ErpConnection& erp_;
  AppPaths paths_;
  Clock& clock_;
  std::string_view script_;
  std::string last_script_error_;
};

}  // namespace kvx
