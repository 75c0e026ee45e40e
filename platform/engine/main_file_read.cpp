#include "platform/engine/main_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/engine/connection.h"
#include "platform/failure_numbers.h"

namespace quorvel::platform::engine {

namespace {

// SQLite's locks on a database file (os_unix.c): readers hold a read lock
// on the bytes of the shared range, and the exclusive lock is a write lock
// on all of them.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// How long a log without its index waits for a starting writer to make it.
constexpr int kLogIndexWaitMs = 200;
constexpr int kPollMs = 2;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// True when the file's header says it is an SQLite database in WAL mode.
bool InWalMode(int fd) {
  unsigned char header[20];
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  return std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Takes the read lock of SQLite's shared range as SQLite's readers do:
// through a read lock on its pending byte, which a writer that waits for
// the exclusive lock holds, so that readers cannot keep it waiting for
// ever. Waits while another holds either (a closing writer holds the
// exclusive lock for a moment), up to the busy timeout.
bool LockShared(int fd) {
  for (int waited_ms = 0;; waited_ms += kPollMs) {
    if (SetLock(fd, F_RDLCK, kPendingByte, 1)) {
      const bool shared = SetLock(fd, F_RDLCK, kSharedFirst, kSharedSize);
      const int error = errno;
      (void)SetLock(fd, F_UNLCK, kPendingByte, 1);
      errno = error;
      if (shared) return true;
    }
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || waited_ms >= kBusyTimeoutMs) {
      return false;
    }
    ::usleep(kPollMs * 1000);
  }
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool MainFileRead::Stat(const std::string& path, FileState* state) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  *state = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  return true;
}

Status MainFileRead::Begin(const std::string& path, std::unique_ptr<MainFileRead>* read) {
  read->reset();
  const std::string log = path + "-wal";
  const std::string log_index = path + "-shm";
  if (Exists(log)) {
    // A writer makes the log, then at once its index.
    for (int waited_ms = 0; !Exists(log_index) && waited_ms < kLogIndexWaitMs;
         waited_ms += kPollMs) {
      ::usleep(kPollMs * 1000);
    }
    return Status();
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status();
  if (!InWalMode(fd)) {
    ::close(fd);
    return Status();
  }
  if (!LockShared(fd)) {
    const int error = errno;
    ::close(fd);
    if (error == EAGAIN || error == EACCES || error == EINTR) {
      return Status::Failure(kEngineErrorBase + SQLITE_BUSY,
                             "open " + path + ": another program holds the file locked");
    }
    return ErrnoStatus("lock " + path, error);
  }
  FileState state;
  // Looked for again under the lock: a writer may have made it meanwhile,
  // and SQLite then opens the file the usual way.
  if (Exists(log) || !Stat(path, &state)) {
    ::close(fd);
    return Status();
  }
  read->reset(new MainFileRead(fd, path, state));
  return Status();
}

MainFileRead::~MainFileRead() { ::close(fd_); }

bool MainFileRead::Unchanged() const {
  FileState now;
  if (Exists(path_ + "-wal") || !Stat(path_, &now)) return false;
  return now.device == state_.device && now.inode == state_.inode && now.size == state_.size &&
         SameTime(now.modified, state_.modified) && SameTime(now.changed, state_.changed);
}

std::string ImmutableUri(const std::string& path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    switch (c) {
      case '%':
        uri += "%25";
        break;
      case '?':
        uri += "%3F";
        break;
      case '#':
        uri += "%23";
        break;
      default:
        uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace quorvel::platform::engine
