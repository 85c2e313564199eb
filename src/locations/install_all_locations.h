#pragma once
#include "config/location_table.h"
#include "erp/procedure_installer.h"

namespace kvx {

/// InstallIntoDatabase for the database of every row of the location table, in table order, whatever
/// the earlier rows gave; a database named by several rows (the same SERWER and BAZA texts) once.
/// Returns true only when every database was installed (false without rows), so that one failed
/// database is never reported as success. The table is re-read afterwards, also on failure.
/// The number of databases that failed is added to *failed, when given.
bool InstallAllLocations(ProcedureInstaller& installer, LocationTable& table,
                         bool only_when_needed, int* failed = nullptr);

}  // namespace kvx
