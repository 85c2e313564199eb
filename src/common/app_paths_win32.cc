/*
 * Finds the executable through GetModuleFileNameW into a wide buffer, and AppPaths takes its
 * parent directory.
 */
#include <windows.h>

#include <stdexcept>

#include "common/app_paths.h"

namespace kvx {

std::filesystem::path RunningExecutable() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  // A result equal to the buffer size means the path was cut off, so it is rejected like a
  // failure.
  if (length == 0 || length == std::size(buffer)) {
    throw std::runtime_error("Nie można ustalić katalogu programu");
  }
  return std::filesystem::path(buffer);
}

AppPaths AppPaths::FromExecutable() { return AppPaths{RunningExecutable().parent_path()}; }

}  // namespace kvx
