#pragma once
#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.h"

namespace kvx::test {

/// A clock standing at a chosen moment; pauses are recorded, not slept.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime now) : now_(now) {}
  LocalTime Now() override { return now_; }
  void Pause(std::chrono::milliseconds duration) override {
    const std::lock_guard<std::mutex> hold(lock_);
    pauses.push_back(duration);
  }
  void Set(LocalTime now) { now_ = now; }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  LocalTime now_;
  std::mutex lock_;
};

}  // namespace kvx::test
