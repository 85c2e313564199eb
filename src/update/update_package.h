#pragma once
#include <filesystem>
#include <memory>

#include "update/update_crypto.h"
#include "update/update_manifest.h"

struct zip;

namespace kvx {

/// The archive entries that hold the manifest and its detached Ed25519 signature (64 bytes). Their
/// leading "_" keeps them apart from every file name a package may carry.
inline constexpr const char* kManifestEntry = "_KVX_MANIFEST";
inline constexpr const char* kSignatureEntry = "_KVX_PODPIS";

/// An update package (a ZIP archive) whose manifest is signed with the trusted key and lies within
/// the limits, and whose entries are exactly the manifest and its files, as plain files of the
/// sizes the manifest names. The constructor checks all that and throws otherwise; nothing is
/// written before ExtractTo.
class UpdatePackage {
 public:
  UpdatePackage(const std::filesystem::path& file, const UpdatePublicKey& key,
                const UpdateLimits& limits);
  ~UpdatePackage();
  UpdatePackage(const UpdatePackage&) = delete;
  UpdatePackage& operator=(const UpdatePackage&) = delete;

  const UpdateManifest& Manifest() const { return manifest_; }

  /// Writes every file into dir under its name (none may exist there), checking its bytes against
  /// the manifest's size and SHA-256 while they are written. Throws at the first file that does
  /// not agree; what was written stays for the caller to remove.
  void ExtractTo(const std::filesystem::path& dir) const;

 private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
  UpdateManifest manifest_;
};

}  // namespace kvx
