/*
 * Implements the file system interface on POSIX calls and turns a failing call into a Status built
 * from errno. PosixFileSystem either uses a descriptor up within one call, as the whole-file read
 * and the atomic replacement do, or hands it to a PosixReadableFile or PosixWritableFile that the
 * caller then owns. Reading goes through ReadSome and writing through WriteAll, the two loops that
 * carry on after a signal. Descriptor holds what is open on paths that can return early, so an
 * error return closes it too.
 */
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quorvel::platform {
namespace {

// The permissions of a file that replaces none.
constexpr mode_t kNewFileMode = 0644;

// Closes a descriptor when the scope ends.
class Descriptor final {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    // Negative after a failed open, Release or Close: closing the old number again could hit a
    // file opened since under the same number.
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up to the caller.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; returns what close() returns (a late write error).
  int Close() {
    // The descriptor is given up even when close() fails, so the destructor does not try again.
    // The caller reads errno right after this.
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// write() may take fewer bytes than asked: of 10 bytes it may take 4, and the next round offers
// the other 6. Empty data makes no call and succeeds. After a failure the bytes of earlier rounds
// stay written.
Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("write " + name, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status();
}

// Reads into `buffer` from `fd`, again after a signal.
Status ReadSome(int fd, char* buffer, std::size_t size, std::size_t* got,
                const std::string& name) {
  *got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    // Zero is a success too: it is how the end of the file reaches the caller. A count below
    // `size` does not mean the end.
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return Status();
    }
    if (errno != EINTR) return ErrnoStatus("read " + name, errno);
  }
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  Status Read(char* buffer, std::size_t size, std::size_t* got) override {
    return ReadSome(fd_.get(), buffer, size, got, path_);
  }

 private:
  Descriptor fd_;
  std::string path_;
};

class PosixWritableFile final : public WritableFile {
 public:
  // Owns `fd` when `owned`.
  PosixWritableFile(int fd, bool owned, std::string name)
      : fd_(fd), owned_(owned), name_(std::move(name)) {}
  ~PosixWritableFile() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    // WriteAll makes no call for empty data, so without this check an empty append after Close
    // would succeed.
    if (fd_ < 0) return Status::Failure(kBadFileNameOrNumber, "write " + name_ + ": the file is closed");
    return WriteAll(fd_, data, name_);
  }

  int descriptor() const override { return fd_; }

  Status Close() override {
    if (fd_ < 0) return Status();
    const int fd = fd_;
    // Cleared before the close, so a late error is reported once: a second Close succeeds and the
    // destructor leaves the number alone.
    fd_ = -1;
    if (owned_ && ::close(fd) != 0) return ErrnoStatus("close " + name_, errno);
    return Status();
  }

 private:
  int fd_;
  bool owned_;
  std::string name_;
};

// The folder to sync after a rename: "a/reg" gives "a", "reg" gives ".", and "/reg" gives "/",
// where the plain substr would give an empty path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixFileSystem final : public FileSystem {
 public:
  Status ReadWholeFile(const std::string& path, std::string* content) override {
    content->clear();
    // A folder can be opened read-only as well; it fails only at the first read, so its failure
    // says "read", not "open".
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
    char buffer[16384];
    for (;;) {
      std::size_t got = 0;
      Status status = ReadSome(fd.get(), buffer, sizeof buffer, &got, path);
      if (!status.ok()) {
        // Drops the pieces appended in earlier rounds, so a failure midway leaves no partial
        // content.
        content->clear();
        return status;
      }
      if (got == 0) return Status();
      content->append(buffer, got);
    }
  }

  Status WriteFileAtomically(const std::string& path, std::string_view content) override {
    mode_t mode = kNewFileMode;
    struct stat old_stat;
    // The mask removes the file type: 0100640 becomes 0640. When stat fails, the default mode
    // stays.
    if (::stat(path.c_str(), &old_stat) == 0) mode = old_stat.st_mode & 07777;

    const std::string temp_name = path + ".tmp";
    // O_TRUNC empties a temporary file left by an interrupted run; O_NOFOLLOW refuses a symbolic
    // link under that name.
    Descriptor temp(
        ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kNewFileMode));
    if (temp.get() < 0) return ErrnoStatus("create " + temp_name, errno);
    // The argument is built before the call, so errno is already in the Status when unlink may
    // change it.
    auto fail = [&temp_name](Status failure) {
      ::unlink(temp_name.c_str());
      return failure;
    };
    // fchmod, not the mode of open: the umask must not narrow a kept mode.
    if (::fchmod(temp.get(), mode) != 0) return fail(ErrnoStatus("chmod " + temp_name, errno));
    if (Status written = WriteAll(temp.get(), content, temp_name); !written.ok()) {
      return fail(std::move(written));
    }
    // Must come before the rename: otherwise a crash could leave `path` naming a file whose data
    // never reached the disk.
    if (::fsync(temp.get()) != 0) return fail(ErrnoStatus("fsync " + temp_name, errno));
    // Closed by hand because the destructor would drop a late write error, and before the rename
    // so that such an error still leaves the old file in place.
    if (temp.Close() != 0) return fail(ErrnoStatus("close " + temp_name, errno));
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
      return fail(ErrnoStatus("rename " + temp_name + " to " + path, errno));
    }
    // Make the rename itself durable; the data is already safe, so a folder
    // that cannot be synced is not a failure of the write.
    Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return Status();
  }

  Status OpenLineSource(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
    struct stat info;
    // Asks about the open descriptor, not the path, so the file checked is the one later read even
    // if the path is replaced in between.
    if (::fstat(fd.get(), &info) != 0) return ErrnoStatus("stat " + path, errno);
    if (!S_ISREG(info.st_mode)) {
      return ErrnoStatus("open " + path + " (not a regular file)",
                         S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    *file = std::make_unique<PosixReadableFile>(fd.Release(), path);
    return Status();
  }

  Status CreateFile(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // The umask narrows 0666, to 0644 under umask 022; an existing file keeps its permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoStatus("open " + path, errno);
    *file = std::make_unique<PosixWritableFile>(fd, /*owned=*/true, path);
    return Status();
  }

  std::unique_ptr<WritableFile> OpenDescriptor(int fd, std::string name) override {
    return std::make_unique<PosixWritableFile>(fd, /*owned=*/false, std::move(name));
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  // Never deleted, so it can still be used while other static objects are destroyed at exit.
  static PosixFileSystem* const files = new PosixFileSystem;
  return *files;
}

}  // namespace quorvel::platform
