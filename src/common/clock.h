#pragma once
#include <chrono>

#include "common/date_time.h"

namespace kvx {

/// Source of "now" and of the pauses the program makes; tests replace it. Locations exported at
/// once call it from several threads at a time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

/// The machine's local time and real sleeps.
class SystemClock : public Clock {
 public:
  LocalTime Now() override;
  void Pause(std::chrono::milliseconds duration) override;
};

}  // namespace kvx
