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
/// working on that directory's configuration, export files and logs sees it, whatever user, session
/// or environment started it. A lock file left behind by an ended process, or created by another
/// user, is no sign of a running instance.
class SingleInstanceGuard {
 public:
  /// Takes the guard, or returns null when another process holds it. Throws std::runtime_error
  /// when the lock file can be neither created nor opened.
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
