#include "common/helpers.h"

namespace kvx {

// Only Windows has the old versions this guards against.
bool IsWindowsXPOrLater() { return true; }

}  // namespace kvx
