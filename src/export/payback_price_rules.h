#pragma once
#include <string>
#include <vector>

#include "config/export_location.h"
#include "export/export_context.h"

namespace kvx {

/// True when the ERP database has its Payback module on (KONFIG: MODUL_PAYBACK = 'T'). Leaves the
/// shared connection open on that database.
bool IsPaybackEnabled(ErpConnection& erp, const std::string& server, const std::string& database);

/// The days, oldest first, with unsent Payback records in the location's database from one calendar
/// month before the day up to the day (both included). Closes the shared connection.
std::vector<LocalTime> PaybackBacklogDays(ErpConnection& erp, const ExportLocation& location,
                                          LocalTime day);

/// Re-exports, for every location, each backlog day's Payback records that were not yet sent.
void ExportPaybackBacklog(ExportContext& context, LocalTime day);

/// The day one calendar month before: the 31st of March gives the last day of February.
LocalTime OneMonthBefore(LocalTime day);

}  // namespace kvx
