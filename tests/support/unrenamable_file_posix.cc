/*
 * Linux holder that sets the inode's immutable flag through ioctl, and clears it on destruction
 * only when setting it succeeded.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/unrenamable_file.h"

namespace kvx::test {
namespace {

bool SetImmutable(const std::filesystem::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Flags are read first so that only the immutable bit changes; a failed open or either failed
  // ioctl yields false.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

UnrenamableFile::UnrenamableFile(std::filesystem::path file) : file_(std::move(file)) {
  held_ = SetImmutable(file_, true);
}

UnrenamableFile::~UnrenamableFile() {
  if (held_) SetImmutable(file_, false);
}

}  // namespace kvx::test
