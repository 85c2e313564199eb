/*
 * Maps a scheduled task's data-type text to the export kinds it selects, and runs that export for
 * one day of one location.
 */
#include "dravo/scheduled_export.h"

#include "export/export_run.h"

namespace kvx {

ExportKinds ScheduledExportKinds(const std::string& kind) {
  // Example: "ALL-PAYBACK" sets the four data kinds and leaves PAYBACK off, while "all" in lower
  // case sets none.
  const bool all = kind == "ALL";
  const bool all_but_payback = kind == "ALL-PAYBACK";
  ExportKinds kinds;
  kinds.ZAKUP = all || all_but_payback || kind == "ZAKUP";
  kinds.SPRZEDAZ = all || all_but_payback || kind == "SPRZEDAZ";
  kinds.STAN_MAG = all || all_but_payback || kind == "STAN_MAG";
  kinds.DOK_SPRZED = all || all_but_payback || kind == "DOK_SPRZED";
  kinds.PAYBACK = all || kind == "PAYBACK";
  return kinds;
}

void EksportZadania(ExportContext& context, const ExportLocation& location, const std::string& kind,
                    LocalTime day) {
  ExportForLocation(context, location, day, ScheduledExportKinds(kind));
}

}  // namespace kvx
