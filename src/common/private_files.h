#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "common/app_paths.h"
#include "common/date_time.h"

namespace kvx {

// What the program keeps beside itself (passwords in the configuration, card numbers in PAYBACK
// files, logs) is for the program's user alone. On POSIX its files are 0600 and its directories
// 0700 and no symbolic link is followed; on Windows the installation directory's ACL applies and
// these do what the system does by default. One per platform (private_files_posix.cc,
// private_files_win32.cc).

/// Creates an empty file private to the program's user where nothing has the name yet, so that a
/// library which creates its files readable by all (SQLite) finds it already there. A name that is
/// taken, also by a link, is left as it is. False when nothing could be created (a missing
/// directory, no permission): the library's own opening then says why.
bool CreatePrivateFileIfMissing(const std::filesystem::path& file) noexcept;

/// Creates the directory and its missing parents; the ones it creates are private to the program's
/// user. False when there is no directory of that name afterwards.
bool CreatePrivateDirectories(const std::filesystem::path& dir);

/// A change of permissions made by RestrictToOwner: the modes before and after, or why it failed.
struct PermissionChange {
  unsigned before = 0;
  unsigned after = 0;
  std::string error;
};

/// Takes away what other users may do with an existing file or directory (the group and other
/// permissions), never through a symbolic link. Nothing when there is nothing to take away, no such
/// name, a link, or a platform without such permissions.
std::optional<PermissionChange> RestrictToOwner(const std::filesystem::path& path);

/// The program's own files and directories beside the executable that an earlier version left open
/// to other users are made private; each change, or a failure to make it, is a line in bledy.txt,
/// so it shows once.
void MakeProgramFilesPrivate(const AppPaths& paths, LocalTime now);

}  // namespace kvx
