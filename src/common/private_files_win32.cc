#include "common/private_files.h"

namespace kvx {

// Files and directories take the ACL of the installation directory: SQLite may create its file.
bool CreatePrivateFileIfMissing(const std::filesystem::path&) noexcept { return true; }

bool CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

std::optional<PermissionChange> RestrictToOwner(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace kvx
