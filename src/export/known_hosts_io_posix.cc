/*
 * Implements known_hosts file access on POSIX with open(2) flags that refuse what should not be
 * used. O_NOFOLLOW rejects a symbolic link as the last path component, which shows up as ELOOP.
 * Descriptor then fstats the opened descriptor and rejects anything but a regular file, so the
 * check and the later use refer to the same object. Descriptor keeps the errno of a failed open
 * for its caller, closes itself on destruction, and WriteAll writes and then fsyncs. Reading
 * treats a missing file as empty; appending and exclusive creation ask for mode 0600.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/utf8_path.h"
#include "export/known_hosts_io.h"

namespace kvx {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, int error) {
  if (error == ELOOP)
    throw std::runtime_error("Plik " + Utf8FromPath(file) +
                             " jest dowiązaniem symbolicznym i nie zostanie użyty");
  throw std::runtime_error(std::string(what) + " " + Utf8FromPath(file) + ": " +
                           std::strerror(error));
}

class Descriptor {
 public:
  // O_NONBLOCK: opening a FIFO put in the file's place must not hang the program.
  Descriptor(const std::filesystem::path& file, int flags, const char* what)
      : fd_(::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600)),
        error_(fd_ < 0 ? errno : 0) {
    // A failed open does not throw here; the caller reads error() and decides, so a read can treat
    // ENOENT as an empty file.
    if (fd_ < 0) return;
    struct stat status {};
    const bool stated = ::fstat(fd_, &status) == 0;
    // errno is saved before close, which may change it.
    const int error = errno;
    if (stated && S_ISREG(status.st_mode)) return;
    ::close(fd_);
    if (!stated) Fail(what, file, error);
    throw std::runtime_error("Plik " + Utf8FromPath(file) + " nie jest zwykłym plikiem");
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool open() const { return fd_ >= 0; }
  /// errno of a failed open.
  int error() const { return error_; }
  int fd() const { return fd_; }

  void WriteAll(const std::string& bytes, const std::filesystem::path& file) {
    for (std::size_t written = 0; written < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      // A write interrupted by a signal is retried; a zero-byte write, which would otherwise loop
      // forever, counts as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("Błąd zapisu do pliku", file, errno);
      written += static_cast<std::size_t>(n);
    }
    // fsync makes the bytes reach the disk before the function returns.
    if (::fsync(fd_) != 0) Fail("Błąd zapisu do pliku", file, errno);
  }

 private:
  int fd_;
  int error_;
};

}  // namespace

std::string ReadKnownHostsBytes(const std::filesystem::path& file) {
  const char* what = "Nie można odczytać pliku";
  Descriptor in(file, O_RDONLY, what);
  if (!in.open()) {
    if (in.error() == ENOENT) return {};
    Fail(what, file, in.error());
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(what, file, errno);
    // At end of file everything read so far is returned, so an existing empty file gives the same
    // empty string as a missing one.
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void AppendKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes) {
  const char* what = "Nie można zapisać pliku";
  Descriptor out(file, O_WRONLY | O_APPEND | O_CREAT, what);
  if (!out.open()) Fail(what, file, out.error());
  out.WriteAll(bytes, file);
}

void CreateKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes) {
  const char* what = "Nie można utworzyć pliku";
  // O_EXCL with O_CREAT fails with EEXIST when any entry of that name exists, including a symbolic
  // link.
  Descriptor out(file, O_WRONLY | O_CREAT | O_EXCL, what);
  if (!out.open()) Fail(what, file, out.error());
  out.WriteAll(bytes, file);
}

}  // namespace kvx
