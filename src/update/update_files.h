#pragma once
#include <filesystem>

namespace kvx {

/// Renames a file or directory within one volume, also the running executable (Windows allows
/// renaming it, not replacing it). The target must not exist. Throws with the system's reason.
void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to);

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
