/*
 * Reads the whole file (offset 0, length -1) through its wide path.
 */
#include "update/package_source.h"

namespace kvx {

zip_source_t* PackageFileSource(const std::filesystem::path& file, zip_error_t* error) {
  return zip_source_win32w_create(file.c_str(), 0, -1, error);
}

}  // namespace kvx
