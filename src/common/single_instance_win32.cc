#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "common/single_instance.h"
#include "common/utf8_path.h"

namespace kvx {

struct SingleInstanceGuard::Handles {
  HANDLE mutex;
  HANDLE lock_file;
};

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& reason) {
  throw std::runtime_error("Nie można użyć pliku blokady \"" + Utf8FromPath(file) + "\": " +
                           reason + ". Program nie został uruchomiony.");
}

// Opened for reading and writing, without sharing: a second opener fails until this process
// closes the handle or dies. A link is opened as itself, never followed, and then refused.
HANDLE OpenLockFile(const std::filesystem::path& file) {
  return CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsLink(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return !GetFileInformationByHandle(handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

// The named mutex (without namespace prefix, local to the logon session) keeps one instance per
// session; the lock file keeps one per program directory.
std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::TryAcquire(
    const std::string& name, const std::filesystem::path& directory) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) throw std::runtime_error("Nie można utworzyć muteksu " + name);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  const std::filesystem::path file = directory / PathFromUtf8(name + ".lock");
  HANDLE lock_file = OpenLockFile(file);
  const DWORD error = lock_file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  const bool link = lock_file != INVALID_HANDLE_VALUE && IsLink(lock_file);
  if (lock_file == INVALID_HANDLE_VALUE || link) {
    if (link) CloseHandle(lock_file);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    if (error == ERROR_SHARING_VIOLATION) return nullptr;
    if (link) Refuse(file, "to dowiązanie symboliczne");
    if (error == ERROR_ACCESS_DENIED) Refuse(file, "brak uprawnień do odczytu i zapisu");
    Refuse(file, std::system_category().message(static_cast<int>(error)));
  }
  return std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(std::make_unique<Handles>(Handles{mutex, lock_file})));
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  CloseHandle(handles_->lock_file);
  ReleaseMutex(handles_->mutex);
  CloseHandle(handles_->mutex);
}

}  // namespace kvx
