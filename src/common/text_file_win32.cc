#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "common/text_file.h"
#include "common/utf8_path.h"

namespace kvx {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, DWORD error) {
  throw std::runtime_error(std::string(what) + " \"" + Utf8FromPath(file) +
                           "\": " + std::system_category().message(static_cast<int>(error)));
}

}  // namespace

// FILE_APPEND_DATA alone makes every write go to the end, as O_APPEND does; the logs are shared
// with other readers, so they may stay open elsewhere meanwhile.
void WriteFileBytes(const std::string& bytes, const std::filesystem::path& file, bool append) {
  const HANDLE handle =
      CreateFileW(file.wstring().c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail("Nie można otworzyć pliku", file, GetLastError());
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(handle, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &n,
                   nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      Fail("Błąd zapisu do pliku", file, error);
    }
    written += n;
  }
  if (!CloseHandle(handle)) Fail("Błąd zapisu do pliku", file, GetLastError());
}

}  // namespace kvx
