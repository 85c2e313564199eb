#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kvx {

/// The directories an update uses beside the program: new files are unpacked and checked in the
/// staging directory; the files they replace are kept in the backup directory, together with the
/// journal of a swap in progress. Both are private to the program's user.
struct UpdateDirs {
  std::filesystem::path program_dir;
  /// What the program keeps beside itself (its data, logs, lock file): no journal may name it.
  std::vector<std::string> program_own_names;

  std::filesystem::path Staging() const { return program_dir / "_AKTUALIZACJA"; }
  std::filesystem::path Backup() const { return program_dir / "_AKTUALIZACJA_KOPIA"; }
  std::filesystem::path Journal() const { return Backup() / "_ZMIANA"; }
};

/// Makes an empty staging directory, removing what an earlier update left there.
void PrepareStaging(const UpdateDirs& dirs);

/// Removes the staging directory, never entering a link; what cannot be removed now (a file
/// Windows still holds) is left for the next start.
void RemoveStaging(const UpdateDirs& dirs) noexcept;

/// Puts the named files from the staging directory into the program's directory, each by rename,
/// moving every file it replaces into a fresh backup directory first. A journal written before the
/// first rename tells what is being changed; it is removed once the last file is in place. When a
/// step fails, every file is put back as it was and the error (saying so) is thrown; a backup from
/// an earlier update is removed beforehand. Refuses to start while the journal of an unfinished
/// swap exists.
void SwapIntoInstallation(const UpdateDirs& dirs, const std::vector<std::string>& names);

/// At start, under the single-instance guard: undoes a swap that a crash or power cut interrupted
/// (its journal is still there), then removes the staging directory. Throws when a file cannot be
/// put back; the journal then stays for the next start. A journal is only replayed when it and
/// its directory are private to the program's user and it names nothing but files a package may
/// put in place; otherwise it stays, untouched, and the error says why.
void FinishInterruptedUpdate(const UpdateDirs& dirs);

}  // namespace kvx
