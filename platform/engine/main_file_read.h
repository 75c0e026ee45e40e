// Reading a database in WAL mode whose log is missing.
//
// An outside program (the sqlite3 shell) that is the last to close the file
// checkpoints the log into it and removes the log and its index. SQLite
// then cannot open the file for an account that may only read, because it
// would have to make them again. Without a log, though, the file holds
// every commit itself and can be read alone (SQLite's immutable mode),
// as long as no writer changes it meanwhile.
//
// A writer changes the file of a database in WAL mode only by copying its
// log into it, so only while a log exists, and it removes a log only when
// it closes as the last connection, which takes the file's exclusive lock.
// A MainFileRead holds SQLite's shared lock on the file from before it
// looks for the log until it goes: a log missing when it looked and still
// missing afterwards was missing throughout, so no writer changed the file
// in between. A writer that starts meanwhile works as ever; only its close
// then leaves its log in place, for the next reader.
//
// The lock is an open file description lock: it meets SQLite's locks in
// every process, this one included, and closing another descriptor of the
// file does not drop it.
#ifndef QUORVEL_PLATFORM_ENGINE_MAIN_FILE_READ_H_
#define QUORVEL_PLATFORM_ENGINE_MAIN_FILE_READ_H_

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/status.h"

namespace quorvel::platform::engine {

class MainFileRead final {
 public:
  // Sets *read to a MainFileRead that holds the shared lock when `path` is a
  // database in WAL mode without its log; to null when SQLite can open it
  // the usual way (its log is there, it is not in WAL mode, or it cannot be
  // read, which opening reports). A log that is there without its index is
  // given a moment for a starting writer to make the index. Fails when
  // another program holds the file's exclusive lock past the busy timeout.
  static Status Begin(const std::string& path, std::unique_ptr<MainFileRead>* read);

  ~MainFileRead();
  MainFileRead(const MainFileRead&) = delete;
  MainFileRead& operator=(const MainFileRead&) = delete;

  // True when no writer can have changed the file since Begin: the log is
  // still missing and the name still leads to the same, unchanged file.
  bool Unchanged() const;

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };
  MainFileRead(int fd, std::string path, FileState state)
      : fd_(fd), path_(std::move(path)), state_(state) {}
  static bool Stat(const std::string& path, FileState* state);

  int fd_;
  std::string path_;
  FileState state_;
};

// The URI that opens `path` read only and immutable: "file:" + the path
// with "%", "?" and "#" percent-encoded, and an absolute path after an
// empty authority ("file:///srv/x"), so that no path reads as a host.
std::string ImmutableUri(const std::string& path);

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_MAIN_FILE_READ_H_
