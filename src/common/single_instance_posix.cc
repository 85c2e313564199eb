#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/single_instance.h"
#include "common/utf8_path.h"

namespace kvx {

struct SingleInstanceGuard::Handles {
  int fd;
};

namespace {

// A lock file that another user created may not be writable for us; flock works on a descriptor
// opened for reading just as well.
int OpenLockFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);  // readable for every user who shares the directory, whatever the umask
    return fd;
  }
  if (errno != EACCES && errno != EPERM) return fd;
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::TryAcquire(
    const std::string& name, const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / PathFromUtf8(name + ".lock");
  const int fd = OpenLockFile(file);
  if (fd < 0) {
    throw std::runtime_error("Nie można otworzyć pliku blokady " + file.string() + ": " +
                             std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw std::runtime_error("Nie można założyć blokady " + file.string() + ": " +
                             std::strerror(error));
  }
  return std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(std::make_unique<Handles>(Handles{fd})));
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)) {}

SingleInstanceGuard::~SingleInstanceGuard() { ::close(handles_->fd); }

}  // namespace kvx
