#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/text_file.h"
#include "common/utf8_path.h"

namespace kvx {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file) {
  throw std::runtime_error(std::string(what) + " \"" + Utf8FromPath(file) +
                           "\": " + std::strerror(errno));
}

}  // namespace

// Private to the program's user, and never through a link planted under the name: the logs and
// export files carry passwords' neighbours and card numbers. A FIFO in the way fails at once
// rather than holding the run.
void WriteFileBytes(const std::string& bytes, const std::filesystem::path& file, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) Fail("Nie można otworzyć pliku", file);
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    Fail("To nie jest zwykły plik:", file);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      Fail("Błąd zapisu do pliku", file);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail("Błąd zapisu do pliku", file);
}

}  // namespace kvx
