#pragma once
#include <cstdint>
#include <filesystem>

namespace kvx {

/// Checks an archive's end records before libzip reads its central directory, which it holds in
/// memory whole, entry by entry: every end-of-central-directory record that libzip could take (the
/// last 64 KiB of the file may hold several) and the ZIP64 record one of them points to must
/// announce at most max_entries entries and a directory of at most max_directory_bytes. Throws
/// with a Polish message otherwise; an archive without an end record is left for libzip to refuse.
void CheckZipDirectoryBounds(const std::filesystem::path& file, std::uint64_t max_entries,
                             std::uint64_t max_directory_bytes);

}  // namespace kvx
