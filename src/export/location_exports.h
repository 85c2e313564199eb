#pragma once
#include <functional>

#include "config/export_location.h"
#include "export/export_context.h"

namespace kvx {

/// Exports every calendar day from start to end, both included, one export_day call per day,
/// letting windows process their messages before each. After each day progress(whole days done
/// since start, whole days between start and end) is called. With stop_after_failure the days after
/// one that returned false are skipped (progress still runs to the end). An exception ends the walk
/// at once. Returns false when a day returned false. A start on a later day than end does nothing.
bool ExportDateRange(LocalTime start, LocalTime end, bool stop_after_failure,
                     const std::function<bool(LocalTime)>& export_day,
                     const std::function<void(int done, int total)>& progress,
                     const std::function<void()>& process_messages);

/// Re-exports the location's unsent Payback records of each day from one month before day up to
/// day, results ignored. The ERP connection is closed before the exports, also on failure.
void ExportLocationPaybackBacklog(ExportContext& context, const ExportLocation& location,
                                  LocalTime day);

}  // namespace kvx
