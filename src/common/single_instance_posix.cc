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

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& reason) {
  throw std::runtime_error("Nie można użyć pliku blokady \"" + Utf8FromPath(file) + "\": " +
                           reason + ". Program nie został uruchomiony.");
}

std::string OpenFailure(int error) {
  switch (error) {
    case ELOOP: return "to dowiązanie symboliczne";
    case EISDIR: return "to katalog, nie plik";
    case EACCES:
    case EPERM: return "brak uprawnień do odczytu i zapisu";
    default: return std::strerror(error);
  }
}

// Read-write only: a descriptor that any user could get for reading would let that user hold the
// lock and stop every run. The file is private to the program's user and no link is followed.
int OpenLockFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) Refuse(file, OpenFailure(errno));
  struct stat status;
  std::string problem;
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "to nie jest zwykły plik";
  } else if (status.st_uid != ::geteuid()) {
    // Its owner could open it as well and hold the lock.
    problem = "należy do innego użytkownika";
  } else if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::close(fd);
    Refuse(file, problem);
  }
  return fd;
}

}  // namespace

std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::TryAcquire(
    const std::string& name, const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / PathFromUtf8(name + ".lock");
  const int fd = OpenLockFile(file);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    Refuse(file, std::strerror(error));
  }
  return std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(std::make_unique<Handles>(Handles{fd})));
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)) {}

SingleInstanceGuard::~SingleInstanceGuard() { ::close(handles_->fd); }

}  // namespace kvx
