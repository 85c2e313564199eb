#include "common/standard_streams.h"

namespace kvx {

void PrepareStandardStreams() {}

}  // namespace kvx
