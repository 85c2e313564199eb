#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "common/app_paths.h"

namespace kvx {

AppPaths AppPaths::FromExecutable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Nie można ustalić katalogu programu: " + ec.message());
  return AppPaths{exe.parent_path()};
}

}  // namespace kvx
