#pragma once
#include <cstdio>
#include <filesystem>

namespace kvx {

/// Creates a file for binary writing that must not exist yet, so that no two writers ever share
/// one. Returns null with errno set on failure (EEXIST when the name is taken).
std::FILE* CreateNewFile(const std::filesystem::path& file);

}  // namespace kvx
