#include <windows.h>

#include <stdexcept>

#include "common/app_paths.h"

namespace kvx {

AppPaths AppPaths::FromExecutable() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length == std::size(buffer)) {
    throw std::runtime_error("Nie można ustalić katalogu programu");
  }
  return AppPaths{std::filesystem::path(buffer).parent_path()};
}

}  // namespace kvx
