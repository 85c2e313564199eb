#pragma once
#include <filesystem>

namespace kvx::test {

/// A fresh directory under the system's temporary directory, removed with everything in it when the
/// object goes out of scope (also when an assertion failed).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvx::test
