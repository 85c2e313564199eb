#pragma once
#include <optional>
#include <string_view>

#include "common/date_time.h"

namespace kvx {

/// A moment as another tool or an older program may have stored it in a DATETIME cell, or nothing
/// when the text is none of these forms or names a day outside 1753-9999:
/// - the forms SQLite's date functions read: "YYYY-MM-DD", optionally followed by " " or "T" and
///   "HH:MM", "HH:MM:SS" or "HH:MM:SS.SSS", and by a zone ("Z", "+HH:MM"), which is dropped: the
///   program's moments are local wall-clock times;
/// - a number: below 1,000,000 a day count from 1899-12-30 with the time as its fraction (what
///   the window toolkit's own date type stores: 41703.5 is 2014-03-05 12:00); below 10,000,000 a
///   Julian day number (SQLite's numeric form); from there on seconds since 1970-01-01 (Unix time).
///   For the days this program meets the three ranges never overlap.
std::optional<LocalTime> ReadStoredMoment(std::string_view text);

}  // namespace kvx
