#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_crypto.h"
#include "update/update_manifest.h"

namespace kvx {

/// One archive entry: the file's bytes, or a file on disk when file is given.
struct PackageEntry {
  std::string name;
  std::string bytes;
  std::filesystem::path file;
  std::uint32_t unix_mode = 0100644;
  std::string comment;  ///< the entry's comment in the archive's directory
};

/// Writes an archive holding the manifest text, its signature and the entries in order, exactly
/// as given: the tests make damaged packages with it (a signature of any length among them).
void WritePackageArchive(const std::filesystem::path& out, std::string_view manifest,
                         std::string_view signature, const std::vector<PackageEntry>& entries);

/// The signature's bytes as the package's signature entry holds them.
std::string SignatureBytes(const UpdateSignature& signature);

/// Makes the signed package of every file directly in dir (sorted by name; subdirectories are
/// refused, as a package holds single names only) and returns its manifest. replaces names the
/// newer versions the package may replace (a rollback). A package the program would refuse under
/// the limits, also one too large to arrive in a Dravo answer, is not left behind.
UpdateManifest BuildUpdatePackage(const std::filesystem::path& dir, const std::string& version,
                                  const std::string& platform, const UpdateSecretKey& key,
                                  const std::filesystem::path& out,
                                  const std::vector<std::string>& replaces = {},
                                  const UpdateLimits& limits = {});

/// The manifest entry of a file on disk.
UpdateFile DescribeFile(const std::filesystem::path& file, const std::string& name);

}  // namespace kvx
