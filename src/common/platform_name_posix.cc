/*
 * Gives the fixed platform name of the POSIX build, linux-x86_64.
 */
#include "common/platform_name.h"

namespace kvx {

const char* PlatformName() { return "linux-x86_64"; }

}  // namespace kvx
