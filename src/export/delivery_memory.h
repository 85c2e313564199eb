#pragma once
#include <mutex>
#include <set>
#include <string>

namespace kvx {

/// What the deliveries of one run have learnt, shared by all its export calls: a console run is one
/// run over all its days, a window command one run of its own. Locations exported at once share it:
/// every use of the sets holds `lock`.
struct DeliveryMemory {
  std::mutex lock;
  /// Files (names without directory) this run has made or offered to a server. Only files of
  /// earlier runs are leftovers to offer again, each once.
  std::set<std::string> known;
  /// Locations (ID_PS) whose server did not answer in time in this run: their files are set aside
  /// at once rather than each waiting for it again.
  std::set<std::string> timed_out;
};

}  // namespace kvx
