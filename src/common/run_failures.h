#pragma once
#include <atomic>

namespace kvx {

/// What failed in one console run, counted for the run's summary line. Each failure has also been
/// logged where it happened. Locations exported at once count from several threads.
struct RunFailures {
  std::atomic<int> imports = 0;        ///< ERP databases whose locations could not be imported (bledy.txt)
  std::atomic<int> installations = 0;  ///< databases the procedures could not be installed into (bledy_ins.txt)
  std::atomic<int> reports = 0;        ///< Dravo reports that failed (bledy_Dravo.txt)
  std::atomic<int> updates = 0;        ///< update steps that failed (bledy_Dravo.txt)
  std::atomic<int> exports = 0;        ///< location-days whose export ended with an error (bledy.txt)
  std::atomic<int> deliveries = 0;     ///< location-days whose files were not all delivered (bledy.txt)
  std::atomic<int> logs = 0;           ///< log entries that could not be written (standard error)

  bool Any() const {
    return imports + installations + reports + updates + exports + deliveries + logs > 0;
  }
};

}  // namespace kvx
