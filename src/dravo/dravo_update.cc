/*
 * Runs the interactive update check and the update step it shares with the automatic cycle.
 * SprawdzAktualizacje reports the location first, asks through UpdateDialogs, and calls
 * WykonajAktualizacje while the location's database is still open. It shows the outcome only after
 * the connection is closed. WykonajAktualizacje builds its own client and hands it to the
 * context's update work. Any std::exception from that work becomes a shown or logged error and a
 * false result.
 */
#include "dravo/dravo_update.h"

#include "common/error_log.h"
#include "dravo/dravo_report.h"

namespace kvx {
namespace {

constexpr const char* kNoUpdate = "Brak nowej wersji aplikacji na serwerze aktualizacji.";
constexpr const char* kUpdateQuestion =
    "Na serwerze aktualizacji, jest dostępna nowa wersja aplikacji.\r\n"
    "Czy chcesz zaktualizować aplikację ?";
constexpr const char* kUpdated =
    "Zaktaulizowano pomyślnie aplikacje.\r\nAplikację należy ponownie uruchomić.";
constexpr const char* kUpdateFailed =
    "Wystąpił błąd podczas aktualizacji. Aplikacja może być uszkodzona.";

}  // namespace

void SprawdzAktualizacje(DravoContext& context, UpdateDialogs& dialogs,
                         const ExportLocation& location, const std::string& address) {
  ErpConnection& erp = context.exports.erp;
  erp.OpenErpDatabase(location.SERWER, location.BAZA, true);
  // These carry the outcome past the connection close, so the final dialogs come after the
  // database is closed.
  bool attempted = false;
  bool updated = false;
  try {
    TdmDRAVO client(erp, location.ID_PS, address, ClientSetup(context, location));
    const DravoReport report = client.Raportuj();
    if (!report.update) {
      dialogs.Information(kNoUpdate);
    } else if (dialogs.Question(kUpdateQuestion)) {
      attempted = true;
      updated = WykonajAktualizacje(context, &dialogs, false, address, location,
                                    report.newest_version);
    }
  } catch (...) {
    erp.CloseErpDatabase();
    throw;
  }
  erp.CloseErpDatabase();
  // No update was run: either none was available, and the user was already told, or the user
  // declined.
  if (!attempted) return;
  if (!updated) {
    dialogs.Error(kUpdateFailed);
    return;
  }
  dialogs.Information(kUpdated);
  // The application ends only after a successful update, once the restart notice has been shown.
  dialogs.EndApplication();
}

bool WykonajAktualizacje(DravoContext& context, UpdateDialogs* dialogs, bool silent,
                         const std::string& address, const ExportLocation& location,
                         const std::string& version) {
  // Progress needs both a non-silent run and dialogs; the automatic cycle passes silent true and
  // no dialogs.
  const bool show_progress = !silent && dialogs != nullptr;
  TdmDRAVO client(context.exports.erp, location.ID_PS, address, ClientSetup(context, location));
  // This client has not reported itself, so it is told the version the earlier report named.
  client.SetNajnowszaWersja(version);
  if (show_progress) {
    client.OnPostep = [dialogs](TdmDRAVO&, std::string& text) { dialogs->ShowProgress(text); };
  }
  bool updated = false;
  try {
    // Without update work nothing is done and the step returns false.
    if (context.update_work != nullptr) updated = context.update_work->Perform(client);
  } catch (const std::exception& e) {
    if (dialogs != nullptr) {
      dialogs->GeneralError(e.what());
    } else {
      // A console run has no display: the failure must still be found somewhere.
      AppendToLog(context.exports.paths.DravoLog(),
                  DravoFailureEntry(context.exports.clock.Now(), e.what()));
    }
  }
  // Reached after success and after a caught error alike, so the progress display is closed either
  // way.
  if (show_progress) dialogs->CloseProgress();
  return updated;
}

}  // namespace kvx
