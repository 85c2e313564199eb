#pragma once
#include <filesystem>

#include <zip.h>

namespace kvx {

/// A libzip source reading the file, its name taken as the platform spells it (UTF-16 on
/// Windows). Null with the error set on failure.
zip_source_t* PackageFileSource(const std::filesystem::path& file, zip_error_t* error);

}  // namespace kvx
