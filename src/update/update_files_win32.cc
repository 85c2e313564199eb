#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "common/utf8_path.h"
#include "update/update_files.h"

namespace kvx {
namespace {

[[noreturn]] void Failed(const std::string& what, const std::filesystem::path& path) {
  const DWORD error = GetLastError();
  throw std::runtime_error(what + " " + Utf8FromPath(path) + ": " +
                           std::system_category().message(static_cast<int>(error)));
}

}  // namespace

void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target fails instead of being lost.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    Failed("Nie można przenieść pliku", from);
  }
}

void SyncFile(const std::filesystem::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Failed("Nie można otworzyć", file);
  const BOOL flushed = FlushFileBuffers(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  if (!flushed) Failed("Nie można zapisać na dysk", file);
}

// Renames with MOVEFILE_WRITE_THROUGH are on disk when they return; directories need nothing more.
void SyncDirectory(const std::filesystem::path&) {}

void TakePermissions(const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace kvx
