#pragma once
#include <cstdio>
#include <filesystem>

namespace kvx {

/// Creates a file for binary writing that must not exist yet, so that no two writers ever share
/// one; private to the program's user (0600 on POSIX). Returns null with errno set on failure
/// (EEXIST when the name is taken, also by a link).
std::FILE* CreateNewFile(const std::filesystem::path& file);

}  // namespace kvx
