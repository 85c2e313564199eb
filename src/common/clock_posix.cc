/*
 * Local time on POSIX: localtime_r fills a caller's struct, so several threads may call Now, and
 * tm_year and tm_mon are corrected to calendar values.
 */
#include <ctime>

#include "common/clock.h"

namespace kvx {

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

}  // namespace kvx
