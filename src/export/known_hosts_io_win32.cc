/*
 * Reads, appends to and creates the known_hosts file through the Windows file API, refusing a
 * symbolic link, junction or directory found in the file's place. Handle opens the file and checks
 * what it opened before any byte moves, closing it and throwing when it is not a regular file.
 * ReadKnownHostsBytes treats a missing file or folder as empty, while the two writers fail on any
 * open error. Every failure throws std::runtime_error with a Polish message that names the file
 * and gives the system's error text.
 */
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "common/utf8_path.h"
#include "export/known_hosts_io.h"

namespace kvx {
namespace {

// The message is what, the file's UTF-8 path, and the system's text for the Windows error code.
[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, DWORD error) {
  throw std::runtime_error(std::string(what) + " " + Utf8FromPath(file) + ": " +
                           std::system_category().message(static_cast<int>(error)));
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself instead of its target;
// one found in the file's place is refused.
class Handle {
 public:
  Handle(const std::filesystem::path& file, DWORD access, DWORD disposition, const char* what)
      : handle_(CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS) {
    // A failed open keeps its code in error_ for the caller to judge; nothing more is checked.
    if (handle_ == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle_, &info) != 0;
    // Taken at once, before CloseHandle below can overwrite the thread's last error.
    const DWORD error = GetLastError();
    const bool link = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool directory = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only a regular file stays open; anything else is closed here before throwing, because the
    // destructor does not run for a constructor that throws.
    if (known && !link && !directory) return;
    CloseHandle(handle_);
    if (!known) Fail(what, file, error);
    if (link)
      throw std::runtime_error("Plik " + Utf8FromPath(file) +
                               " jest dowiązaniem symbolicznym i nie zostanie użyty");
    throw std::runtime_error("Plik " + Utf8FromPath(file) + " nie jest zwykłym plikiem");
  }
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  HANDLE get() const { return handle_; }

  void WriteAll(const std::string& bytes, const std::filesystem::path& file) {
    for (std::size_t written = 0; written < bytes.size();) {
      DWORD n = 0;
      // WriteFile may write fewer bytes than asked; the loop resumes at the first unwritten byte
      // until all are out.
      if (!WriteFile(handle_, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                     &n, nullptr))
        Fail("Błąd zapisu do pliku", file, GetLastError());
      written += n;
    }
    // Flushing makes a returned call mean the bytes reached the disk, not just a buffer.
    if (!FlushFileBuffers(handle_)) Fail("Błąd zapisu do pliku", file, GetLastError());
  }

 private:
  HANDLE handle_;
  DWORD error_;
};

}  // namespace

std::string ReadKnownHostsBytes(const std::filesystem::path& file) {
  const char* what = "Nie można odczytać pliku";
  Handle in(file, GENERIC_READ, OPEN_EXISTING, what);
  if (!in.open()) {
    // No file, or no folder above it, means no known hosts yet: an empty text, not an error.
    if (in.error() == ERROR_FILE_NOT_FOUND || in.error() == ERROR_PATH_NOT_FOUND) return {};
    Fail(what, file, in.error());
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer, sizeof buffer, &n, nullptr)) Fail(what, file, GetLastError());
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) return bytes;
    bytes.append(buffer, n);
  }
}

// FILE_APPEND_DATA alone makes every write go to the end, as O_APPEND does.
void AppendKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes) {
  const char* what = "Nie można zapisać pliku";
  Handle out(file, FILE_APPEND_DATA, OPEN_ALWAYS, what);
  if (!out.open()) Fail(what, file, out.error());
  out.WriteAll(bytes, file);
}

void CreateKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes) {
  const char* what = "Nie można utworzyć pliku";
  // CREATE_NEW fails when the file already exists, so an existing file is never overwritten here.
  Handle out(file, GENERIC_WRITE, CREATE_NEW, what);
  if (!out.open()) Fail(what, file, out.error());
  out.WriteAll(bytes, file);
}

}  // namespace kvx
