/*
 * Converts between OdbcDateTime, the driver's SQL_TIMESTAMP_STRUCT and text, with whole-second
 * precision. ToTimestamp also feeds OdbcDateTimeText, and ParseOdbcDateTime checks ranges before
 * it builds a value.
 */
#include "erp/odbc_timestamp.h"

#include <chrono>
#include <cstdio>

#include "erp/ascii_text.h"

namespace kvx {

SQL_TIMESTAMP_STRUCT ToTimestamp(OdbcDateTime t) {
  // floor, unlike a truncating cast, moves a time before the epoch to its own earlier day, so the
  // time of day stays non-negative.
  const auto days = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{t - days};
  // Value-initialised, so fraction stays 0 and sub-second parts are dropped.
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(static_cast<int>(ymd.year()));
  ts.month = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.month()));
  ts.day = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.day()));
  ts.hour = static_cast<SQLUSMALLINT>(hms.hours().count());
  ts.minute = static_cast<SQLUSMALLINT>(hms.minutes().count());
  ts.second = static_cast<SQLUSMALLINT>(hms.seconds().count());
  return ts;
}

OdbcDateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  const std::chrono::year_month_day ymd{std::chrono::year(ts.year), std::chrono::month(ts.month),
                                        std::chrono::day(ts.day)};
  return std::chrono::local_days(ymd) + std::chrono::hours(ts.hour) +
         std::chrono::minutes(ts.minute) + std::chrono::seconds(ts.second);
}

std::string OdbcDateTimeText(OdbcDateTime t) {
  const auto ts = ToTimestamp(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day,
                ts.hour, ts.minute, ts.second);
  return text;
}

std::optional<OdbcDateTime> ParseOdbcDateTime(std::string_view text) {
  text = Trim(text);
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const std::string copy(text);
  // %*[ T] takes one or more spaces or "T" characters between date and time. A date alone stops
  // after three fields.
  const int n = std::sscanf(copy.c_str(), "%d-%u-%u%*[ T]%u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  // Three fields give midnight of that day and six a full date-time. Four or five, a partial time,
  // are rejected.
  if (n != 3 && n != 6) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo),
                                        std::chrono::day(d)};
  // ymd.ok() rejects month 13 or day 31 in a 30-day month. A second of 60 is rejected too.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return std::chrono::local_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(s);
}

}  // namespace kvx
