#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/utf8_path.h"
#include "update/update_files.h"

namespace kvx {
namespace {

[[noreturn]] void Failed(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + Utf8FromPath(path) + ": " + std::strerror(errno));
}

void Sync(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) Failed("Nie można otworzyć", path);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  if (result != 0) Failed("Nie można zapisać na dysk", path);
}

}  // namespace

void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE: an existing target fails instead of being lost.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    Failed("Nie można przenieść pliku", from);
  }
}

void SyncFile(const std::filesystem::path& file) { Sync(file, O_RDONLY); }

void SyncDirectory(const std::filesystem::path& dir) { Sync(dir, O_RDONLY | O_DIRECTORY); }

void TakePermissions(const std::filesystem::path& old_file, const std::filesystem::path& new_file) {
  struct stat old_status;
  if (::stat(old_file.c_str(), &old_status) != 0) Failed("Nie można odczytać", old_file);
  if (::chmod(new_file.c_str(), old_status.st_mode & 07777) != 0) {
    Failed("Nie można ustawić uprawnień", new_file);
  }
}

}  // namespace kvx
