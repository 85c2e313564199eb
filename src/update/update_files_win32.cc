#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/utf8_path.h"
#include "update/update_files.h"

namespace kvx {
namespace {

[[noreturn]] void Failed(const std::string& what, const std::filesystem::path& path) {
  const DWORD error = GetLastError();
  throw std::runtime_error(what + " " + Utf8FromPath(path) + ": " +
                           std::system_category().message(static_cast<int>(error)));
}

struct Search {
  HANDLE handle;
  ~Search() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

std::vector<std::wstring> NamesIn(const std::filesystem::path& dir) {
  WIN32_FIND_DATAW found;
  Search search{FindFirstFileW((dir / L"*").c_str(), &found)};
  if (search.handle == INVALID_HANDLE_VALUE) Failed("Nie można odczytać katalogu", dir);
  std::vector<std::wstring> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search.handle, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) Failed("Nie można odczytać katalogu", dir);
  return names;
}

// Deletes the file, the empty directory or the link itself: opened as a reparse point, a
// junction or symbolic link is not followed.
void DeleteItself(const std::filesystem::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  const HANDLE handle = CreateFileW(
      path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Failed("Nie można usunąć", path);
  FILE_DISPOSITION_INFO disposition{TRUE};
  const BOOL deleted =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  if (!deleted) Failed("Nie można usunąć", path);
}

}  // namespace

void MoveFileWithin(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target fails instead of being lost.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    Failed("Nie można przenieść pliku", from);
  }
}

// ReplaceFileW moves the installed file to the backup name itself.
void KeepBeforeReplacing(const std::filesystem::path&, const std::filesystem::path&) {}

// Windows refuses to delete or overwrite the name of a mapped image, so no rename can take the
// running executable's name in one step; ReplaceFileW is the system's replace for a file in use.
// A failure after its first move (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) leaves the old file under
// `kept`, which the journal's replay puts back.
void ReplaceInstalledFile(const std::filesystem::path& replacement,
                          const std::filesystem::path& installed,
                          const std::filesystem::path& kept) {
  if (!ReplaceFileW(installed.c_str(), replacement.c_str(), kept.c_str(),
                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                    nullptr)) {
    Failed("Nie można zastąpić pliku", installed);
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

void CreatePrivateDirectory(const std::filesystem::path& dir) {
  if (!CreateDirectoryW(dir.c_str(), nullptr)) Failed("Nie można utworzyć katalogu", dir);
}

void RemoveWithoutFollowingLinks(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    Failed("Nie można usunąć", path);
  }
  // A junction or directory link carries both flags: it is removed, never entered.
  const bool real_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (real_directory) {
    for (const std::wstring& name : NamesIn(path)) RemoveWithoutFollowingLinks(path / name);
  }
  DeleteItself(path, attributes);
}

bool IsPrivateToProgram(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace kvx
