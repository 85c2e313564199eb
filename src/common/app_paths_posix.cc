/*
 * Finds the executable on Linux by reading the /proc/self/exe link; AppPaths takes its parent
 * directory, and a failed read throws with the system's reason.
 */
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "common/app_paths.h"

namespace kvx {

std::filesystem::path RunningExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Nie można ustalić katalogu programu: " + ec.message());
  return exe;
}

AppPaths AppPaths::FromExecutable() { return AppPaths{RunningExecutable().parent_path()}; }

}  // namespace kvx
