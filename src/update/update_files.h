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

}  // namespace kvx
