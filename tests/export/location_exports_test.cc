/*
 * Drives ExportDateRange with callbacks that record each exported day, each progress report and
 * each message in a Walk. RunRange wires these callbacks; its export callback returns false only
 * for failing_day, standing for a delivery error. The tests check that there is one export per
 * calendar day in order, the progress pairs, what stop_after_failure changes, and that an
 * exception from the export callback ends the walk.
 */
#include "export/location_exports.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvx::test {
namespace {

struct Walk {
  std::vector<LocalTime> exported;
  std::vector<std::pair<int, int>> progress;
  int messages = 0;
};

/// Walks the range; the export of failing_day reports a delivery error.
bool RunRange(Walk& walk, LocalTime start, LocalTime end, bool stop_after_failure,
              LocalTime failing_day = {}) {
  return ExportDateRange(
      start, end, stop_after_failure,
      [&](LocalTime day) {
        walk.exported.push_back(day);
        return day != failing_day;
      },
      [&](int done, int total) { walk.progress.push_back({done, total}); },
      [&] { ++walk.messages; });
}

// End times of 23:59:59 keep the last day inside the range; a start after the end exports nothing
// and reports no progress.
TEST(ExportDateRangeTest, EveryCalendarDayFromStartToEndOnce) {
  const struct {
    const char* name;
    LocalTime start, end;
    std::vector<LocalTime> days;
    std::vector<std::pair<int, int>> progress;
  } cases[] = {
      {"one day", MakeLocalTime(2026, 3, 10), MakeLocalTime(2026, 3, 10, 23, 59, 59),
       {MakeLocalTime(2026, 3, 10)}, {{1, 0}}},
      {"three days over a month end", MakeLocalTime(2026, 2, 27),
       MakeLocalTime(2026, 3, 1, 23, 59, 59),
       {MakeLocalTime(2026, 2, 27), MakeLocalTime(2026, 2, 28), MakeLocalTime(2026, 3, 1)},
       {{1, 2}, {2, 2}, {3, 2}}},
      {"inverted", MakeLocalTime(2026, 3, 11), MakeLocalTime(2026, 3, 10, 23, 59, 59), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walk walk;
    EXPECT_TRUE(RunRange(walk, c.start, c.end, true));
    EXPECT_EQ(walk.exported, c.days);
    // Progress arrives as (done, total), with total one less than the day count: one day gives (1,
    // 0), three days give (1, 2), (2, 2), (3, 2).
    EXPECT_EQ(walk.progress, c.progress);
    // One message is counted for each exported day.
    EXPECT_EQ(walk.messages, static_cast<int>(c.days.size()));
  }
}

TEST(ExportDateRangeTest, DeliveryErrorSkipsTheRestOnlyWhenAskedTo) {
  const LocalTime start = MakeLocalTime(2026, 3, 1);
  const LocalTime end = MakeLocalTime(2026, 3, 5, 23, 59, 59);
  Walk stopping;
  // The second day fails, so only the first two of five days are exported and the result is false.
  EXPECT_FALSE(RunRange(stopping, start, end, true, MakeLocalTime(2026, 3, 2)));
  EXPECT_EQ(stopping.exported, (std::vector<LocalTime>{start, MakeLocalTime(2026, 3, 2)}));
  EXPECT_EQ(stopping.progress.size(), 5u) << "the progress still runs to the end";
  // Progress is still reported for all five days, ending at (5, 4).
  EXPECT_EQ(stopping.progress.back(), std::make_pair(5, 4));

  Walk going_on;
  // Without stopping, all five days are exported, but the result is still false.
  EXPECT_FALSE(RunRange(going_on, start, end, false, MakeLocalTime(2026, 3, 2)));
  EXPECT_EQ(going_on.exported.size(), 5u);
}

TEST(ExportDateRangeTest, AnErrorEndsTheWalkAtOnce) {
  int calls = 0;
  EXPECT_THROW(ExportDateRange(
                   MakeLocalTime(2026, 3, 1), MakeLocalTime(2026, 3, 5), true,
                   [&](LocalTime) -> bool {
                     if (++calls == 2) throw std::runtime_error("Brak połączenia");
                     return true;
                   },
                   {}, {}),
               std::runtime_error);
  // The exception from the second call leaves the walk at once, so no third call follows.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kvx::test
