/*
 * Asks Windows for its version with GetVersionExA and checks that it is XP or later, throwing when
 * the query fails.
 */
#include <windows.h>

#include <stdexcept>

#include "common/helpers.h"

namespace kvx {

bool IsWindowsXPOrLater() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) {
    throw std::runtime_error("błąd podczas pobierania wersji systemu operacyjnego");
  }
  return IsVersionXPOrLater(info.dwMajorVersion, info.dwMinorVersion);
}

}  // namespace kvx
