/*
 * Turns a stored DATETIME text into a LocalTime with two readers tried in turn. ReadText parses
 * the date-and-time forms strictly, field by field. ReadNumber takes the whole text as one number
 * whose size picks its origin. Both end in InRange, so every result lies in 1753-9999, and every
 * failure is an empty optional rather than an exception.
 */
#include "common/stored_moment.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kvx {
namespace {

using namespace std::chrono;

std::optional<LocalTime> InRange(LocalTime t) {
  const int year = YearOf(t);
  if (year < 1753 || year > 9999) return std::nullopt;
  return t;
}

// Reads exactly `count` digits at `pos` into value.
bool Digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  // Each field has a fixed width, so "2024-3-05" fails here. pos moves only on success.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "Z", "+HH:MM" or "-HH:MM" at the end, or nothing at all.
bool ZoneOrEnd(std::string_view text, std::size_t pos) {
  if (pos == text.size()) return true;
  if (text.substr(pos) == "Z" || text.substr(pos) == "z") return true;
  int h = 0, m = 0;
  if (text[pos] != '+' && text[pos] != '-') return false;
  ++pos;
  return Digits(text, pos, 2, h) && Expect(text, pos, ':') && Digits(text, pos, 2, m) &&
         pos == text.size() && h < 24 && m < 60;
}

std::optional<LocalTime> ReadText(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d)) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!Digits(text, pos, 2, s)) return std::nullopt;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        // The fraction needs at least one digit and is then skipped, because moments keep whole
        // seconds.
        if (pos == first) return std::nullopt;
      }
    }
  }
  // The zone is checked for its form and then ignored. Each time field is read as any two digits,
  // so "25:00" fails only here. "2024-03-05T12:30:00.250+01:00" gives 2024-03-05 12:30:00.
  if (!ZoneOrEnd(text, pos) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // A day the month lacks, such as "2023-02-29", fails here.
  if (!date.ok()) return std::nullopt;
  return InRange(LocalTime{local_days{date}} + hours{h} + minutes{mi} + seconds{s});
}

std::optional<LocalTime> ReadNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  // Seconds from a whole-day origin, rounded to the second the program keeps.
  auto from = [](LocalTime origin, double seconds_since) -> std::optional<LocalTime> {
    // The limit is 316,224,000,000 seconds, about ten thousand years, so llround's result fits a
    // long long.
    const double limit = 400.0 * 366 * 86400 * 25;  // far beyond 9999, still exact in a double
    if (seconds_since < -limit || seconds_since > limit) return std::nullopt;
    return InRange(origin + seconds{std::llround(seconds_since)});
  };
  if (value < 1'000'000) return from(MakeLocalTime(1899, 12, 30), value * 86400);
  // Julian day 2440587.5 is 1970-01-01 00:00.
  if (value < 10'000'000) return from(MakeLocalTime(1970, 1, 1), (value - 2440587.5) * 86400);
  // Unix seconds start only at 10,000,000 (1970-04-26 17:46:40). A smaller number is read as one
  // of the day counts above.
  return from(MakeLocalTime(1970, 1, 1), value);
}

}  // namespace

std::optional<LocalTime> ReadStoredMoment(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Text is tried first. A bare number such as "2024" fails ReadText and becomes day 2024 from
  // 1899-12-30, which is 1905-07-16 00:00.
  if (auto moment = ReadText(text)) return moment;
  return ReadNumber(text);
}

}  // namespace kvx
