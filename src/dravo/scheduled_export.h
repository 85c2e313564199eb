#pragma once
#include <string>

#include "common/date_time.h"
#include "config/export_location.h"
#include "export/export_context.h"

namespace kvx {

/// The kinds a scheduled task's TYP_DANYCH selects: "ZAKUP", "SPRZEDAZ", "STAN_MAG", "DOK_SPRZED",
/// "PAYBACK", "ALL" or "ALL-PAYBACK", compared exactly (letter case, blanks); any other text
/// selects nothing. Prices and "only not exported" are always off.
ExportKinds ScheduledExportKinds(const std::string& kind);

/// The export of one day of a scheduled task for the location: ExportForLocation with the task's
/// kinds. Its delivery failures are its own (logged there); any other failure propagates.
void EksportZadania(ExportContext& context, const ExportLocation& location, const std::string& kind,
                    LocalTime day);

}  // namespace kvx
