#include "platform/index/bulk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

bool BulkLock::TryAcquire(const std::string& database_path) {
  if (fd_ >= 0) return true;
  const std::string name = database_path + "-bulk";
  // A holder removes the file before it lets go: a lock taken on a file
  // that is no longer the one under the name is worth nothing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      name_ = name;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void BulkLock::Release() {
  if (fd_ < 0) return;
  ::unlink(name_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quorvel::platform
