#pragma once
#include <optional>
#include <string>

#include "config/export_location.h"
#include "dravo/dravo_context.h"
#include "dravo/tdm_dravo.h"

namespace kvx {

/// The address for the window commands "Eksport z DRAVO" and "Aktualizuj": none when the service is
/// switched off there (the stored value, without surrounding blanks, is empty or exactly "WYLACZ");
/// otherwise the value as stored. The report cycle uses the stored value without this test.
std::optional<std::string> WindowCommandAddress(const std::string& stored);

/// A client's setup for the location: the answer's scheduled exports go to the location's export
/// run, letting open windows process their messages after each day.
DravoSetup ClientSetup(DravoContext& context, const ExportLocation& location);

/// Reports the location to Dravo on the shared connection (opened with the protocol check, closed
/// afterwards, also on failure); the answer's scheduled exports are performed for the location
/// inside the call. Returns the answer's update flag. Errors propagate.
bool RaportDravo(DravoContext& context, const ExportLocation& location, const std::string& address);

/// The report cycle of the automatic run: every location in table order with the address as
/// stored, then, when any location asked for it, the silent update step on the first of them. The
/// first error ends the cycle with one entry in bledy_Dravo.txt and goes no further.
void RaportDravoWszystkie(DravoContext& context);

}  // namespace kvx
