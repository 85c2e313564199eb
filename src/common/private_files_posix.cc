/*
 * Creates files with O_EXCL and mode 0600 and directories with mode 0700. Existing files and
 * directories lose their group and other bits through fchmod on a descriptor that never follows a
 * link.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/private_files.h"

namespace kvx {

bool CreatePrivateFileIfMissing(const std::filesystem::path& file) noexcept {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // EEXIST counts as success, because the name is taken and left as it is; any other error, such
  // as ENOENT, gives false.
  if (fd < 0) return errno == EEXIST;
  ::close(fd);
  return true;
}

bool CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  const std::filesystem::path parent = dir.parent_path();
  // Parents are created first, recursively; the parent != dir check stops at the root, whose
  // parent is itself.
  if (!parent.empty() && parent != dir && !CreatePrivateDirectories(parent)) return false;
  // EEXIST is tolerated, so another process creating the directory meanwhile is no failure; the
  // final check catches a name taken by a plain file.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(dir, ec);
}

std::optional<PermissionChange> RestrictToOwner(const std::filesystem::path& path) {
  struct stat status;
  // Nothing is returned when lstat fails, no group or other bit is set, or the name is a link or a
  // special file.
  if (::lstat(path.c_str(), &status) != 0 || (status.st_mode & 077) == 0 ||
      !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    return std::nullopt;
  }
  // Example: mode 0644 gives before 0644 and after 0600; the setuid, setgid and sticky bits in
  // 07000 are kept.
  PermissionChange change{status.st_mode & 07777u, status.st_mode & 07700u, {}};
  // Changed through a descriptor of what was looked at: a link put in its place meanwhile fails.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // errno at this point comes from whichever of open or fchmod failed, and its text is recorded.
  if (fd < 0 || ::fchmod(fd, change.after) != 0) change.error = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return change;
}

}  // namespace kvx
