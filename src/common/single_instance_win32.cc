#include <windows.h>

#include <stdexcept>

#include "common/single_instance.h"
#include "common/utf8_path.h"

namespace kvx {

struct SingleInstanceGuard::Handles {
  HANDLE mutex;
  HANDLE lock_file;
};

namespace {

// Opened without sharing: a second opener fails until this process closes the handle or dies.
// Reading is all that is asked, so a file that another user created serves as well.
HANDLE OpenLockFile(const std::filesystem::path& file) {
  return CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (lock_file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    if (error == ERROR_SHARING_VIOLATION) return nullptr;
    throw std::runtime_error("Nie można otworzyć pliku blokady " + Utf8FromPath(file));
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
