#include <csignal>

#include "export/file_size_signal.h"

namespace kvx {

void FailWritesBeyondFileSizeLimit() {
  // Ignored, the signal leaves write() to fail with EFBIG.
  static const bool ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  static_cast<void>(ignored);
}

}  // namespace kvx
