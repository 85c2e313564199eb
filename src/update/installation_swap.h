#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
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

/// The swap as the steps a crash can fall between: the journal, then for every file the replaced
/// one kept in the backup and the new one put under its name in one operation, then the journal's
/// removal. After any step every name of the installation holds a whole file, and a start that
/// finds the journal puts the old version back. Run by SwapIntoInstallation; its steps one by one
/// show what a crash after each of them leaves.
class InstallationSwap {
 public:
  /// Checks the staged files against the installation and gives each the permissions of the file
  /// it replaces; nothing else changes yet. Refuses while the journal of an unfinished swap exists.
  InstallationSwap(UpdateDirs dirs, const std::vector<std::string>& names);
  InstallationSwap(const InstallationSwap&) = delete;
  InstallationSwap& operator=(const InstallationSwap&) = delete;

  /// Runs the next step; errors propagate and nothing is undone.
  void Next();
  std::size_t StepsLeft() const { return steps_.size() - done_; }

 private:
  UpdateDirs dirs_;
  std::vector<std::function<void()>> steps_;
  std::size_t done_ = 0;
};

/// Puts the named files from the staging directory into the program's directory, keeping every
/// file it replaces in a fresh backup directory (an earlier update's backup goes). When a step
/// fails, every file is put back as it was and the error (saying so) is thrown. Refuses while the
/// journal of an unfinished swap exists.
void SwapIntoInstallation(const UpdateDirs& dirs, const std::vector<std::string>& names);

/// At start, under the single-instance guard: undoes a swap that a crash or power cut interrupted
/// (its journal is still there), then removes the staging directory. Throws when a file cannot be
/// put back; the journal then stays for the next start. A journal is only replayed when it and
/// its directory are private to the program's user and it names nothing but files a package may
/// put in place; otherwise it stays, untouched, and the error says why.
void FinishInterruptedUpdate(const UpdateDirs& dirs);

}  // namespace kvx
