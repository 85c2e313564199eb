#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/new_file.h"

namespace kvx {

// Private to the program's user; O_EXCL already refuses a link under the name.
std::FILE* CreateNewFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace kvx
