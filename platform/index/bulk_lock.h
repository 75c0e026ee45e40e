// The lock of a bulk load of the index: an exclusive flock on the file
// database path + "-bulk", which exists only while a holder has it (or a
// crash left it). A killed process loses the lock with its descriptors,
// which is how an opening program tells a file whose bulk load is still at
// work from one a crash left half built. flock, not fcntl: closing any
// descriptor of a file drops every fcntl lock the process holds on it, and
// on a file of its own the lock never meets SQLite's locks.
#ifndef QUORVEL_PLATFORM_INDEX_BULK_LOCK_H_
#define QUORVEL_PLATFORM_INDEX_BULK_LOCK_H_

#include <string>

namespace quorvel::platform {

class BulkLock final {
 public:
  BulkLock() = default;
  ~BulkLock() { Release(); }
  BulkLock(const BulkLock&) = delete;
  BulkLock& operator=(const BulkLock&) = delete;

  // True when taken (or held already); false when another descriptor holds
  // it or the lock file can be neither made nor opened.
  bool TryAcquire(const std::string& database_path);

  // Removes the lock file and lets go of it.
  void Release();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_BULK_LOCK_H_
