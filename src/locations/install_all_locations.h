#pragma once
#include "config/location_table.h"
#include "erp/procedure_installer.h"

namespace kvx {

/// InstallIntoDatabase for every row of the location table, in table order. Returns the result of
/// the last row (false without rows); earlier failures show only in the log. The table is re-read
/// afterwards, also on failure.
bool InstallAllLocations(ProcedureInstaller& installer, LocationTable& table,
                         bool only_when_needed);

}  // namespace kvx
