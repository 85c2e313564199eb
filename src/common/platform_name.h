#pragma once

namespace kvx {

/// The platform this build runs on, as update packages and the update request name it:
/// "windows-x86_64" or "linux-x86_64".
const char* PlatformName();

}  // namespace kvx
