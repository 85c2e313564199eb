#include <windows.h>

#include <stdexcept>

#include "common/single_instance.h"

namespace kvx {

// A named mutex without namespace prefix: local to the logon session, as before.
std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::TryAcquire(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) throw std::runtime_error("Nie można utworzyć muteksu " + name);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::unique_ptr<SingleInstanceGuard>(new SingleInstanceGuard(mutex));
}

SingleInstanceGuard::~SingleInstanceGuard() {
  ReleaseMutex(static_cast<HANDLE>(handle_));
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace kvx
