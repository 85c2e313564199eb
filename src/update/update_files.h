#pragma once
#include <filesystem>

namespace kvx {

/// Renames a file or directory within one volume, also the running executable (Windows allows
/// renaming it, not replacing it). The target must not exist. Throws with the system's reason.
void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to);

/// Keeps the installed file also under the backup name before ReplaceInstalledFile takes the
/// installed name from it, the installed name untouched. On POSIX a hard link, or where none can be
/// made (a file system without links, a file of another owner under protected links) a complete
/// copy, which appears under the backup name only once whole. On Windows nothing: the replace
/// itself moves the file there.
void KeepBeforeReplacing(const std::filesystem::path& installed, const std::filesystem::path& kept);

/// Puts the replacement under the installed name in one operation, so that the name never stands
/// without a whole file, also for the running executable; the replaced file is then found under
/// `kept`. On POSIX a rename over the installed name (KeepBeforeReplacing made `kept`). Windows
/// lets no one remove the name of a running program or a loaded module, only move it, so it has no
/// such single step: ReplaceFileW comes closest, moving the installed file to `kept` and the
/// replacement into its name within one call, with nothing of ours between the two; the new file
/// takes the old one's attributes and access rules.
void ReplaceInstalledFile(const std::filesystem::path& replacement,
                          const std::filesystem::path& installed,
                          const std::filesystem::path& kept);

/// Makes what was written to the file, or the names in the directory, last through a power cut.
void SyncFile(const std::filesystem::path& file);
void SyncDirectory(const std::filesystem::path& dir);

/// Gives the new file the permissions of the file it replaces (the executable must stay
/// executable); nothing to do where files carry none.
void TakePermissions(const std::filesystem::path& old_file, const std::filesystem::path& new_file);

/// Makes a directory only the program's user may enter: 0700 on POSIX; on Windows it takes the
/// access rules of the installation directory. Throws when the name is taken.
void CreatePrivateDirectory(const std::filesystem::path& dir);

/// Removes what stands under the name: a file, a directory with all it holds, or a link (symbolic
/// link, junction), which is removed itself; what a link points to is never entered. Nothing
/// there is no error. Throws with the system's reason.
void RemoveWithoutFollowingLinks(const std::filesystem::path& path);

/// True when the file or directory is no link and no other user may change it: on POSIX it belongs
/// to the program's user and neither its group nor others may write it. On Windows the
/// installation directory's access rules decide who writes; only a link is refused.
bool IsPrivateToProgram(const std::filesystem::path& path);

}  // namespace kvx
