/*
 * Sends Dravo reports for ERP export locations, either for one location or for every row of the
 * location table, and starts the update step when a report asks for one. Each report opens the
 * location's database on the shared ERP connection and builds a TdmDRAVO client. The client's
 * setup routes the answer's scheduled exports into EksportZadania and its failures into the Dravo
 * log. The connection is closed again on both the normal and the exception path. The all-locations
 * run reports every location before looking at updates and runs at most one update, for the first
 * location that asked.
 */
#include "dravo/dravo_report.h"

#include <optional>

#include "common/error_log.h"
#include "dravo/blanks.h"
#include "dravo/dravo_update.h"
#include "dravo/scheduled_export.h"

namespace kvx {

std::optional<std::string> WindowCommandAddress(const std::string& stored) {
  const std::string_view trimmed = TrimBlanks(stored);
  // Only the trimmed value is tested; the stored value is returned untrimmed, so "  x " yields "
  // x ".
  if (trimmed.empty() || trimmed == "WYLACZ") return std::nullopt;
  return stored;
}

DravoSetup ClientSetup(DravoContext& context, const ExportLocation& location) {
  return {context.app_version, context.exports.clock,
          [&context, location](const std::string& kind, LocalTime day) {
            EksportZadania(context.exports, location, kind, day);
            // Skipped when no message pump is set; otherwise it runs after each exported day.
            if (context.exports.process_messages) context.exports.process_messages();
          },
          [&context](const std::string& message) {
            AppendToLog(context.exports.paths.DravoLog(),
                        DravoFailureEntry(context.exports.clock.Now(), message));
          }};
}

namespace {

DravoReport ReportLocation(DravoContext& context, const ExportLocation& location,
                           const std::string& address) {
  ErpConnection& erp = context.exports.erp;
  erp.OpenErpDatabase(location.SERWER, location.BAZA, true);
  DravoReport report;
  try {
    // The client lives inside the try block, so on both paths it is destroyed before the
    // connection is closed.
    TdmDRAVO client(erp, location.ID_PS, address, ClientSetup(context, location));
    report = client.Raportuj();
  } catch (...) {
    // Closed before rethrowing so a failed report does not leave the database open for the next
    // location.
    erp.CloseErpDatabase();
    throw;
  }
  erp.CloseErpDatabase();
  return report;
}

// The first location that asked for an update, and the version its answer named.
struct UpdateRequest {
  ExportLocation location;
  std::string version;
};

void LogCycleFailure(DravoContext& context, const std::exception& e) {
  // The counter is optional: without one the failure is only logged.
  if (context.exports.failures) ++context.exports.failures->reports;
  AppendToLog(context.exports.paths.DravoLog(),
              DravoFailureEntry(context.exports.clock.Now(), e.what()));
}

// Every location is reported before the update, if any, is looked at. A location that cannot be
// reported costs only its own report: its failure is logged and the next one is reported.
std::optional<UpdateRequest> ReportEveryLocation(DravoContext& context,
                                                 const std::string& address) {
  LocationTable& table = context.exports.locations;
  std::optional<UpdateRequest> to_update;
  try {
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const ExportLocation location = table.Current();
      try {
        const DravoReport report = ReportLocation(context, location, address);
        // Only the first location asking for an update is kept; later requests are still reported
        // but otherwise ignored.
        if (report.update && !to_update) {
          to_update = UpdateRequest{location, report.newest_version};
        }
      } catch (const std::exception& e) {
        LogCycleFailure(context, e);
      }
    }
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();
  return to_update;
}

}  // namespace

bool RaportDravo(DravoContext& context, const ExportLocation& location,
                 const std::string& address) {
  return ReportLocation(context, location, address).update;
}

void RaportDravoWszystkie(DravoContext& context) {
  ErpConnection& erp = context.exports.erp;
  try {
    const std::string address = context.config.GetAppParameter(kDravoAddressParameter);
    const std::optional<UpdateRequest> to_update = ReportEveryLocation(context, address);
    // No location asked for an update; each report has already closed its own connection.
    if (!to_update) return;
    const ExportLocation& location = to_update->location;
    erp.OpenErpDatabase(location.SERWER, location.BAZA, true);
    try {
      // Silent and without dialogs, so an error of the update work is logged inside the step and
      // arrives here only as false, which is counted as a failed update.
      const bool updated =
          WykonajAktualizacje(context, nullptr, true, address, location, to_update->version);
      if (!updated && context.exports.failures) ++context.exports.failures->updates;
    } catch (...) {
      erp.CloseErpDatabase();
      throw;
    }
    erp.CloseErpDatabase();
  } catch (const std::exception& e) {
    LogCycleFailure(context, e);
  }
}

}  // namespace kvx
