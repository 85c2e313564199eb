/*
 * Walks a span of calendar days for export and replays one location's Payback backlog, running the
 * supplied message pump between steps so that the windows stay responsive.
 */
#include "export/location_exports.h"

#include "export/export_run.h"
#include "export/payback_price_rules.h"

namespace kvx {
namespace {

int WholeDaysBetween(LocalTime from, LocalTime to) {
  // floor rounds toward the earlier count, so a span of 1 day and 23 hours counts as 1 day.
  return static_cast<int>(std::chrono::floor<std::chrono::days>(to - from).count());
}

}  // namespace

bool ExportDateRange(LocalTime start, LocalTime end, bool stop_after_failure,
                     const std::function<bool(LocalTime)>& export_day,
                     const std::function<void(int done, int total)>& progress,
                     const std::function<void()>& process_messages) {
  const int total = WholeDaysBetween(start, end);
  const LocalTime after_end = AddDays(DateOf(end), 1);
  bool all_delivered = true;
  // Comparing dates with the day after end includes end's date whatever its time: a start on the
  // 1st and an end on the 3rd give three calls.
  for (LocalTime day = start; DateOf(day) < after_end; day = AddDays(day, 1)) {
    if (process_messages) process_messages();
    // After a failure with stop_after_failure, export_day is no longer called, but messages and
    // progress still run for the remaining days.
    if (all_delivered || !stop_after_failure) {
      if (!export_day(day)) all_delivered = false;
    }
    if (progress) progress(WholeDaysBetween(start, AddDays(day, 1)), total);
  }
  return all_delivered;
}

void ExportLocationPaybackBacklog(ExportContext& context, const ExportLocation& location,
                                  LocalTime day) {
  const std::vector<LocalTime> days = PaybackBacklogDays(context.erp, location, day);
  ExportKinds kinds;
  kinds.PAYBACK = true;
  kinds.only_not_exported = true;
  for (LocalTime backlog_day : days) {
    if (context.process_messages) context.process_messages();
    // Each day's result is discarded; PaybackBacklogDays has already closed the connection.
    ExportForLocation(context, location, backlog_day, kinds);
  }
}

}  // namespace kvx
