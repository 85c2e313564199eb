/*
 * Checks that AddDays crosses a month start, a leap day and a year end while keeping the time of
 * day, that FormatDateTime expands its patterns as shown, and that the storage text form
 * round-trips, reads a bare date as MakeLocalTime with no time, and throws runtime_error on
 * unparsable text.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

TEST(DateTime, AddDaysKeepsTheTimeOfDay) {
  EXPECT_EQ(AddDays(MakeLocalTime(2014, 3, 15, 10, 30), -14), MakeLocalTime(2014, 3, 1, 10, 30));
  EXPECT_EQ(AddDays(MakeLocalTime(2024, 2, 28), 1), MakeLocalTime(2024, 2, 29));
  EXPECT_EQ(AddDays(MakeLocalTime(2023, 12, 31, 23, 59, 59), 1),
            MakeLocalTime(2024, 1, 1, 23, 59, 59));
}

TEST(DateTime, PatternsAndStorageForm) {
  const LocalTime t = MakeLocalTime(2014, 3, 6, 6, 30, 7);
  EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", t), "20140306063007");
  // "dd" appears twice and each occurrence expands again, so with day 6 and hour 6 the output
  // reads 06:06.
  EXPECT_EQ(FormatDateTime("yyyy.mm.dd dd:hh:nn:ss", t), "2014.03.06 06:06:30:07");
  EXPECT_EQ(FromStorageText(ToStorageText(t)), t);
  EXPECT_EQ(FromStorageText("2014-03-06"), MakeLocalTime(2014, 3, 6));
  EXPECT_THROW(FromStorageText("yesterday"), std::runtime_error);
}

}  // namespace
}  // namespace kvx
