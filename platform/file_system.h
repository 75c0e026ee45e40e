// The file operations of the programs outside the database, behind one
// interface, so that a test can make any of them fail where the disk never
// would on cue: a full disk on the third write, a read error in the middle of
// a document. FileSystem::Default() is the real one; the test double is
// platform/testing/faulty_file_system.h.
//
// Every failure is a Status whose number is a file error
// (platform/failure_numbers.h: kFileNotFound, kDiskFull, ...) and whose
// description names the operation and the file, "read /a/b: Input/output
// error". The default file system keeps no state and may be used from any
// thread; each opened file belongs to one thread at a time.
#ifndef QUORVEL_PLATFORM_FILE_SYSTEM_H_
#define QUORVEL_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel::platform {

// A file read from its start, piece by piece.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `size` bytes into `buffer` and stores their count in *got;
  // *got is 0 at the end of the file. On failure *got is 0.
  virtual Status Read(char* buffer, std::size_t size, std::size_t* got) = 0;
};

// A file written from its start, piece by piece. Destroying it closes it
// without a report; Close reports what the close finds.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all of `data` after what was written before.
  virtual Status Append(std::string_view data) = 0;

  // Closes the file: a failure the system reports only now (a late write
  // error) fails it. Append after Close fails.
  virtual Status Close() = 0;

  // The descriptor underneath while the file is open, for a writer that
  // cannot go through Append (a signal handler); -1 when there is none.
  virtual int descriptor() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The files of the machine.
  static FileSystem& Default();

  // Stores the whole content of the file at `path` in *content. A missing
  // file fails with kFileNotFound (and only a missing file does); *content
  // is then empty.
  virtual Status ReadWholeFile(const std::string& path, std::string* content) = 0;

  // Replaces the file at `path` by `content` so that a reader sees the old
  // file or the new one, never a mix: writes "<path>.tmp", syncs it, renames
  // it over `path` and syncs the folder. The new file keeps the permissions
  // of the one it replaces (a new file gets rw-r--r--). On failure the file
  // at `path` is as it was and the temporary file is gone. Two writers of one
  // path must not overlap: the temporary name is fixed.
  virtual Status WriteFileAtomically(const std::string& path, std::string_view content) = 0;

  // Opens the regular file at `path` for reading (a line source). Fails for
  // a missing file and for anything that is not a regular file: a folder, or
  // a pipe that would wait for a writer.
  virtual Status OpenLineSource(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;

  // Creates the file at `path`, or empties it when it exists, for writing.
  virtual Status CreateFile(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // Writes to the already open descriptor `fd` (standard output is 1),
  // called `name` in failure descriptions. Close does not close `fd`.
  virtual std::unique_ptr<WritableFile> OpenDescriptor(int fd, std::string name) = 0;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_FILE_SYSTEM_H_
