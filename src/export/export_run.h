#pragma once
#include <functional>
#include "config/export_location.h"
#include "export/export_context.h"
#include "export/export_selection.h"

namespace kvx {


/// Exports one location for one day: the selected kinds in their fixed order (stock, sales,
/// purchases, sales documents, Payback, prices), one file each, then the FTP delivery when the
/// location asks for it. The delivery first offers the location's files that earlier runs left in
/// ERROR or in the export directory, oldest first, once per run (context.deliveries; files this run
/// made wait for the next one). Once the location's server has not answered in time, the rest of
/// the run sets its new files aside at once, offering nothing. A file the recipient already has is sent again under its name: the
/// name carries the moment of making, so it is the same file. Undelivered files that failed at
/// their second attempt go to ERROR and the delivery errors to bledy.txt. Returns false when a
/// delivery error occurred; raises on any other failure, after noting the location and kind in
/// context.failure_place when set (files made before it stay in the export directory,
/// undelivered). The price moment of a full (or first) price export is recorded only once its file
/// is delivered, or written where the location does not deliver by FTP.
bool ExportForLocation(ExportContext& context, const ExportLocation& location, LocalTime day,
                       const ExportKinds& kinds);

/// Notes in context.failure_place, when set, that the location's export failed while making kind.
void NoteFailurePlace(ExportContext& context, const ExportLocation& location,
                      const std::string& kind);

/// Runs one location's part of a walk over the locations: its error goes to
/// context.on_location_failure when one is set, and ends the walk otherwise.
void ForOneLocation(ExportContext& context, const std::function<void()>& work);

/// What a walk over the locations does for one of them, through the context it is given (the
/// walk's own, or that of the worker the location runs on).
using LocationWork = std::function<void(ExportContext&, const ExportLocation&)>;

/// Does work for every location of the table: in table order, or with context.parallel_locations
/// above one on that many at once (rows of one ID_PS one after another, in table order). Each
/// location's error goes through ForOneLocation.
void ForEachLocation(ExportContext& context, const LocationWork& work);

/// Exports one day for every location (ForEachLocation), after the Payback backlog when Payback is
/// selected. A location that fails ends the walk with its error, unless the context hands such
/// errors to its failure handler.
void RunExport(ExportContext& context, const ExportSelection& selection, LocalTime day);

}  // namespace kvx
