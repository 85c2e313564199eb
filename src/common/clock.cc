/*
 * Real pauses for SystemClock: Pause blocks the calling thread for the whole duration.
 */
#include "common/clock.h"

#include <thread>

namespace kvx {

void SystemClock::Pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace kvx
