#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravo/update_frame.h"
#include "update/update_crypto.h"
#include "update/update_manifest.h"

namespace kvx {

/// The installation an update replaces files of.
struct UpdateTarget {
  std::filesystem::path program_dir;
  /// The executable's file name: every package must carry it, with the version it names.
  std::string program;
  /// Files that must be replaced together with the executable wherever the installation has
  /// them (the window module, built against the executable's own symbols).
  std::vector<std::string> companions;
  /// Names the program keeps for itself beside the executable (its data, logs, lock file): a
  /// package may not replace them.
  std::vector<std::string> reserved;
};

/// The update work: asks Dravo for the package of the version its last answer named ("AKT"),
/// checks it against the trusted key, the limits, the answer's file list and the installation,
/// and swaps its files into the installation. Any failure throws and leaves the installation as
/// it was. Without a trusted key every update is refused before Dravo is asked for a package.
class PackageUpdateWork : public UpdateWork {
 public:
  PackageUpdateWork(UpdateTarget target, std::optional<UpdatePublicKey> key,
                    UpdateLimits limits = {});

  bool Perform(TdmDRAVO& client) override;

 private:
  void Download(TdmDRAVO& client, const std::filesystem::path& package) const;
  void CheckAgainstInstallation(const UpdateManifest& manifest, const std::string& wanted) const;
  void CheckNotOlder(const UpdateManifest& manifest, const std::string& running) const;

  UpdateTarget target_;
  std::optional<UpdatePublicKey> key_;
  UpdateLimits limits_;
};

}  // namespace kvx
