#include <windows.h>

#include "support/unrenamable_file.h"

namespace kvx::test {

// Without FILE_SHARE_DELETE nobody else may rename or remove the file while it is open.
UnrenamableFile::UnrenamableFile(std::filesystem::path file) : file_(std::move(file)) {
  const HANDLE handle = CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  held_ = handle != INVALID_HANDLE_VALUE;
  if (held_) handle_ = handle;
}

UnrenamableFile::~UnrenamableFile() {
  if (held_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace kvx::test
