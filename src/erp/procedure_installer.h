#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/app_paths.h"
#include "common/clock.h"
#include "erp/erp_connection.h"

namespace kvx {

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

  /// Installs the script into one database and registers ProtocolVersion; with only_when_needed a
  /// database registered with ProtocolVersion or later is left alone. False (and a log entry) when
  /// anything failed; never throws for database errors. The connection is closed afterwards.
  bool InstallIntoDatabase(const std::string& server, const std::string& database,
                           bool only_when_needed);

  /// "Błędne komendy w liniach first-last" and the errors of the last failed RunScript, newest first;
  /// empty after a successful one.
  const std::string& LastScriptError() const noexcept { return last_script_error_; }

 private:
  void Install(const std::string& server, const std::string& database, bool only_when_needed);
  void Register();

  ErpConnection& erp_;
  AppPaths paths_;
  Clock& clock_;
  std::string_view script_;
  std::string last_script_error_;
};

}  // namespace kvx
