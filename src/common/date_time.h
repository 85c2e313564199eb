#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace kvx {

/// A wall-clock moment of the machine's local time, to the second. The program never converts
/// between zones: "today", file names and log stamps are all local.
using LocalTime = std::chrono::local_seconds;

LocalTime MakeLocalTime(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                        int second = 0);
/// The date of t at midnight.
LocalTime DateOf(LocalTime t);
/// t plus the number of whole days (negative goes back); the time of day stays.
LocalTime AddDays(LocalTime t, int days);
bool IsMidnight(LocalTime t);
int YearOf(LocalTime t);

/// Formats t with a date pattern of the tokens yyyy, mm (month), dd, hh, nn (minute) and ss; every
/// other character is copied.
std::string FormatDateTime(std::string_view pattern, LocalTime t);
/// The system's short date format.
std::string FormatShortDate(LocalTime t);
/// "yyyy-mm-dd hh:nn:ss", the form in which moments are stored in the configuration file.
std::string ToStorageText(LocalTime t);
/// Reads the storage form (a date alone is read as midnight); throws std::runtime_error otherwise.
LocalTime FromStorageText(std::string_view text);

}  // namespace kvx
