#include "dravo/dravo_report.h"

#include <optional>

#include "common/error_log.h"
#include "dravo/blanks.h"
#include "dravo/dravo_update.h"
#include "dravo/scheduled_export.h"

namespace kvx {

std::optional<std::string> WindowCommandAddress(const std::string& stored) {
  const std::string_view trimmed = TrimBlanks(stored);
  if (trimmed.empty() || trimmed == "WYLACZ") return std::nullopt;
  return stored;
}

DravoSetup ClientSetup(DravoContext& context, const ExportLocation& location) {
  return {context.app_version, context.exports.clock,
          [&context, location](const std::string& kind, LocalTime day) {
            EksportZadania(context.exports, location, kind, day);
            if (context.exports.process_messages) context.exports.process_messages();
          }};
}

bool RaportDravo(DravoContext& context, const ExportLocation& location,
                 const std::string& address) {
  ErpConnection& erp = context.exports.erp;
  erp.OpenErpDatabase(location.SERWER, location.BAZA, true);
  bool update = false;
  try {
    TdmDRAVO client(erp, location.ID_PS, address, ClientSetup(context, location));
    update = client.Raportuj().update;
  } catch (...) {
    erp.CloseErpDatabase();
    throw;
  }
  erp.CloseErpDatabase();
  return update;
}

namespace {

// The first location that asked for an update, once every location was reported.
std::optional<ExportLocation> ReportEveryLocation(DravoContext& context,
                                                  const std::string& address) {
  LocationTable& table = context.exports.locations;
  std::optional<ExportLocation> to_update;
  try {
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const ExportLocation location = table.Current();
      if (RaportDravo(context, location, address) && !to_update) to_update = location;
    }
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();
  return to_update;
}

}  // namespace

void RaportDravoWszystkie(DravoContext& context) {
  ErpConnection& erp = context.exports.erp;
  try {
    const std::string address = context.config.GetAppParameter(kDravoAddressParameter);
    const std::optional<ExportLocation> to_update = ReportEveryLocation(context, address);
    if (!to_update) return;
    erp.OpenErpDatabase(to_update->SERWER, to_update->BAZA, true);
    try {
      WykonajAktualizacje(context, nullptr, true, address, *to_update);
    } catch (...) {
      erp.CloseErpDatabase();
      throw;
    }
    erp.CloseErpDatabase();
  } catch (const std::exception& e) {
    AppendToLog(context.exports.paths.DravoLog(),
                DravoFailureEntry(context.exports.clock.Now(), e.what()));
  }
}

}  // namespace kvx
