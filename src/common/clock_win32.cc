/*
 * Local time on Windows: GetLocalTime gives calendar fields directly, and milliseconds are
 * dropped.
 */
#include <windows.h>

#include "common/clock.h"

namespace kvx {

LocalTime SystemClock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return MakeLocalTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                       local.wSecond);
}

}  // namespace kvx
