#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace kvx {

/// The sign that an instance of the program runs on its directory. Held from acquisition to
/// destruction; the operating system drops it when the process dies, so a crashed run never blocks
/// the next one.
///
/// The guard is a lock file in the program's directory (name + ".lock"), so that every process
/// working on that directory's configuration, export files and logs sees it, whatever session or
/// environment started it. A lock file left behind by an ended process is no sign of a running
/// instance. The file is private to the program's user and opened for reading and writing only,
/// so that no other user can hold it.
class SingleInstanceGuard {
 public:
  /// Takes the guard, or returns null when another instance holds it. Throws std::runtime_error
  /// with a Polish message when the lock file cannot be used: it cannot be opened for reading and
  /// writing, or it is a link, not a plain file, or another user's.
  static std::unique_ptr<SingleInstanceGuard> TryAcquire(const std::string& name,
                                                         const std::filesystem::path& directory);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

 private:
  struct Handles;
  explicit SingleInstanceGuard(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

inline constexpr const char* kMutexName = "TervoKVXExporterMutex";

}  // namespace kvx
