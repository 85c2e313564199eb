#pragma once
#include <string>

#include "config/export_location.h"
#include "dravo/dravo_context.h"

namespace kvx {

/// The update check behind "Aktualizuj": reports the location (performing its scheduled exports),
/// then tells that there is no new version, or asks and, on Yes, runs the update step and shows its
/// outcome; a successful update ends the application. Errors up to the update step propagate,
/// after the client is freed and the connection closed.
void SprawdzAktualizacje(DravoContext& context, UpdateDialogs& dialogs,
                         const ExportLocation& location, const std::string& address);

/// The update step, on the location's database already open on the shared connection: a fresh
/// client that knows the version the report named, the progress shown unless silent, the update
/// work. An error of the work is reported (the general error display; without dialogs, as in a
/// console run, bledy_Dravo.txt) and gives false. True only when the new version is in place.
bool WykonajAktualizacje(DravoContext& context, UpdateDialogs* dialogs, bool silent,
                         const std::string& address, const ExportLocation& location,
                         const std::string& version);

}  // namespace kvx
