#pragma once
#include <filesystem>

namespace kvx::test {

/// Holds a file so that it can be neither renamed nor removed while the object lives: marked
/// immutable on Linux (root on a file system that has the flag), open without sharing on Windows.
class UnrenamableFile {
 public:
  explicit UnrenamableFile(std::filesystem::path file);
  ~UnrenamableFile();
  UnrenamableFile(const UnrenamableFile&) = delete;
  UnrenamableFile& operator=(const UnrenamableFile&) = delete;

  /// False when this machine would not hold it; the test cannot then make its fault.
  bool held() const { return held_; }

 private:
  std::filesystem::path file_;
  bool held_ = false;
  void* handle_ = nullptr;
};

}  // namespace kvx::test
