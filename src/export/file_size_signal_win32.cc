/*
 * Leaves writes as they are: this call does nothing here.
 */
#include "export/file_size_signal.h"

namespace kvx {

void FailWritesBeyondFileSizeLimit() {}

}  // namespace kvx
