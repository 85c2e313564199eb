#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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

struct Directory {
  DIR* dir;
  ~Directory() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// Every name in the open directory; the descriptor then belongs to the caller again.
std::vector<std::string> NamesIn(int dir_fd, const std::filesystem::path& shown) {
  const int own_fd = ::dup(dir_fd);
  if (own_fd < 0) Failed("Nie można odczytać katalogu", shown);
  Directory listing{::fdopendir(own_fd)};
  if (listing.dir == nullptr) {
    ::close(own_fd);
    Failed("Nie można odczytać katalogu", shown);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing.dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) Failed("Nie można odczytać katalogu", shown);
  return names;
}

// Removes the entry of the open directory by name, working below it through descriptors opened
// without following links: a link, wherever it points, is only unlinked.
void RemoveEntryAt(int dir_fd, const std::string& name, const std::filesystem::path& shown) {
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return;
  if (errno != EISDIR && errno != EPERM) Failed("Nie można usunąć", shown);
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Failed("Nie można otworzyć", shown);
  try {
    for (const std::string& child : NamesIn(fd, shown)) RemoveEntryAt(fd, child, shown / child);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    Failed("Nie można usunąć", shown);
  }
}

}  // namespace

void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE: an existing target fails instead of being lost.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    Failed("Nie można przenieść pliku", from);
  }
}

void KeepBeforeReplacing(const std::filesystem::path& installed,
                         const std::filesystem::path& kept) {
  if (::link(installed.c_str(), kept.c_str()) != 0) {
    // A copy that a crash cut short must never be taken for the kept file.
    const std::filesystem::path part = kept.parent_path() / ("_KOPIA_" + kept.filename().string());
    RemoveWithoutFollowingLinks(part);
    std::error_code error;
    std::filesystem::copy_file(installed, part, error);
    if (error) {
      throw std::runtime_error("Nie można skopiować pliku " + Utf8FromPath(installed) + ": " +
                               error.message());
    }
    TakePermissions(installed, part);
    SyncFile(part);
    MoveFileWithin(part, kept);
  }
  // The kept name must last before the installed one is given to the new file.
  SyncDirectory(kept.parent_path());
}

void ReplaceInstalledFile(const std::filesystem::path& replacement,
                          const std::filesystem::path& installed, const std::filesystem::path&) {
  if (::rename(replacement.c_str(), installed.c_str()) != 0) {
    Failed("Nie można zastąpić pliku", installed);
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

void CreatePrivateDirectory(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0) Failed("Nie można utworzyć katalogu", dir);
  // The umask may take bits away, never add any; the mode is set for certain all the same.
  if (::chmod(dir.c_str(), 0700) != 0) Failed("Nie można ustawić uprawnień", dir);
}

void RemoveWithoutFollowingLinks(const std::filesystem::path& path) {
  RemoveEntryAt(AT_FDCWD, path.string(), path);
}

bool IsPrivateToProgram(const std::filesystem::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return false;
  return !S_ISLNK(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace kvx
