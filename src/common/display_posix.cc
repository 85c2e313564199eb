#include <cstdlib>
#include <string_view>

#include "common/display.h"

namespace kvx {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// An explicitly chosen platform that draws without a display server (offscreen, vnc, linuxfb, …)
// needs none; the X11 and Wayland ones need theirs, and so does the default choice.
bool WindowDisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  const std::string_view platform = chosen ? std::string_view(chosen) : std::string_view();
  const std::string_view name = platform.substr(0, platform.find(':'));
  if (name == "xcb") return IsSet("DISPLAY");
  if (name.starts_with("wayland")) return IsSet("WAYLAND_DISPLAY");
  if (!name.empty()) return true;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void LeaveConsole() {}

}  // namespace kvx
