#pragma once
#include <memory>
#include <string>

namespace kvx {

/// The system-wide sign that an instance runs. Held from acquisition to destruction; the operating
/// system drops it when the process dies, so a crashed run never blocks the next one.
class SingleInstanceGuard {
 public:
  /// Takes the guard named name, or returns null when another process holds it.
  static std::unique_ptr<SingleInstanceGuard> TryAcquire(const std::string& name);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

 private:
  explicit SingleInstanceGuard(void* handle) : handle_(handle) {}
  void* handle_;
};

inline constexpr const char* kMutexName = "TervoKVXExporterMutex";

}  // namespace kvx
