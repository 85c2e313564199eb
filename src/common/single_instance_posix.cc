#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/single_instance.h"

namespace kvx {
namespace {

// One lock file per user, in the user's runtime directory when there is one. The lock dies with
// the process, however the process ends.
std::filesystem::path LockFile(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path dir = (runtime && *runtime) ? runtime : "/tmp";
  return dir / (name + "-" + std::to_string(::getuid()) + ".lock");
}

}  // namespace

std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::TryAcquire(const std::string& name) {
  const std::filesystem::path file = LockFile(name);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("Nie można utworzyć blokady " + file.string() + ": " +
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
      new SingleInstanceGuard(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))));
}

SingleInstanceGuard::~SingleInstanceGuard() {
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_)));
}

}  // namespace kvx
