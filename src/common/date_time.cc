/*
 * Calendar arithmetic and text forms for LocalTime, built on the std::chrono calendar types.
 * MakeLocalTime is the way in from numbers, FromStorageText reads back what ToStorageText writes,
 * and every formatter goes through FormatDateTime's token scan.
 */
#include "common/date_time.h"

#include <cstdio>
#include <stdexcept>

namespace kvx {

using namespace std::chrono;

LocalTime MakeLocalTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  // A day past the end of a valid month counts on from the first of that month, so 2024-02-30
  // becomes 2024-03-01. Hours, minutes and seconds are added as durations and overflow into later
  // days the same way.
  const local_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return LocalTime{date} + hours{hour} + minutes{minute} + seconds{second};
}

LocalTime DateOf(LocalTime t) { return LocalTime{floor<days>(t)}; }

LocalTime AddDays(LocalTime t, int count) { return t + days{count}; }

bool IsMidnight(LocalTime t) { return t == DateOf(t); }

int YearOf(LocalTime t) { return static_cast<int>(year_month_day{floor<days>(t)}.year()); }

std::string FormatDateTime(std::string_view pattern, LocalTime t) {
  const local_days date = floor<days>(t);
  const year_month_day ymd{date};
  const hh_mm_ss<seconds> time{t - date};
  auto two = [](long value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02ld", value);
    return std::string(buffer);
  };
  std::string out;
  // Tokens are matched left to right and the first match wins; a letter that does not start a
  // whole token, such as a lone "y", is copied as it is.
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("yyyy")) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(ymd.year()));
      out += buffer;
      i += 4;
    } else if (rest.starts_with("mm")) {
      out += two(static_cast<unsigned>(ymd.month()));
      i += 2;
    } else if (rest.starts_with("dd")) {
      out += two(static_cast<unsigned>(ymd.day()));
      i += 2;
    } else if (rest.starts_with("hh")) {
      out += two(time.hours().count());
      i += 2;
    } else if (rest.starts_with("nn")) {
      out += two(time.minutes().count());
      i += 2;
    } else if (rest.starts_with("ss")) {
      out += two(time.seconds().count());
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::string FormatShortDate(LocalTime t) { return FormatDateTime("yyyy-mm-dd", t); }

std::string ToStorageText(LocalTime t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }

LocalTime FromStorageText(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const std::string copy(text);
  const int read = std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  // Three fields read a date alone and leave the time at midnight, and six read a full moment. Any
  // other count, or a month or day out of range, is rejected.
  if ((read != 3 && read != 6) || mo < 1 || mo > 12 || d < 1 || d > 31) {
    throw std::runtime_error("Niepoprawna data: " + copy);
  }
  return MakeLocalTime(y, mo, d, h, mi, s);
}

}  // namespace kvx
