#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/failure_numbers.h"

namespace quorvel::platform {
namespace {

// The permissions of a file that replaces none.
constexpr mode_t kNewFileMode = 0644;
// What open() is given for a created file; the umask narrows it.
constexpr mode_t kCreatedFileMode = 0666;

// Closes a descriptor when the scope ends.
class Descriptor final {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }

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

// Reads a descriptor the file does not own.
class BorrowedReadableFile final : public ReadableFile {
 public:
  BorrowedReadableFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  Status Read(char* buffer, std::size_t size, std::size_t* got) override {
    return ReadSome(fd_, buffer, size, got, name_);
  }

 private:
  int fd_;
  std::string name_;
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

// Hands out the file open at `fd` as a line source once the descriptor
// itself says it is a regular file.
Status AdoptLineSource(Descriptor fd, const std::string& path, std::unique_ptr<ReadableFile>* file) {
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return ErrnoStatus("stat " + path, errno);
  if (!S_ISREG(info.st_mode)) {
    return ErrnoStatus("open " + path + " (not a regular file)",
                       S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  *file = std::make_unique<PosixReadableFile>(fd.Release(), path);
  return Status();
}

// `path` without the "/" that ends it (the root "/" stays).
std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Puts the names of `path` on *pending so that its first name is taken
// next (pending is worked off from its end); empty names and "." are left
// out.
void PushNames(std::string_view path, std::vector<std::string>* pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") pending->emplace_back(name);
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

Status LeadsOut(const std::string& path, const std::string& root) {
  return Status::Failure(kPermissionDenied,
                         "open " + path + ": a link leads out of the folder " + root);
}

class PosixFolderTree final : public FolderTree {
 public:
  PosixFolderTree(Descriptor root_fd, std::string root)
      : root_fd_(std::move(root_fd)),
        root_(std::move(root)),
        root_given_(!root_.empty() && root_.front() == '/' ? WithoutFinalSlashes(root_) : "") {}

  Status ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
    entries->clear();
    Descriptor folder(-1);
    if (Status walked = Walk(path, Goal::kFolder, &folder, nullptr); !walked.ok()) return walked;
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr) return ErrnoStatus("list folder " + path, errno);
    folder.Release();  // the DIR owns it now
    Status status;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) {
          status = ErrnoStatus("list folder " + path, errno);
          entries->clear();
        }
        break;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      EntryKind kind = EntryKind::kFile;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
      }
      if (type == DT_DIR) kind = EntryKind::kFolder;
      if (type == DT_LNK) kind = EntryKind::kLink;
      entries->push_back({std::string(name), kind});
    }
    ::closedir(dir);
    return status;
  }

  Status Resolve(const std::string& path, EntryKind* kind) override {
    return Walk(path, Goal::kKind, nullptr, kind);
  }

  Status OpenLineSource(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    Descriptor fd(-1);
    if (Status walked = Walk(path, Goal::kRead, &fd, nullptr); !walked.ok()) return walked;
    return AdoptLineSource(std::move(fd), path, file);
  }

 private:
  enum class Goal {
    kFolder,  // open the folder itself; follow no link on the way
    kKind,    // say what the path leads to
    kRead,    // open it for reading (O_NONBLOCK: a pipe must not wait)
  };

  // Walks `path` from the root, name by name, each opened relative to the
  // folder before it with O_NOFOLLOW. For kFolder and kRead stores the
  // opened descriptor in *out, for kKind the kind in *kind.
  Status Walk(const std::string& path, Goal goal, Descriptor* out, EntryKind* kind) const {
    std::string_view relative;
    if (!Below(path, &relative)) {
      return Status::Failure(kPermissionDenied, "open " + path + ": not below the folder " + root_);
    }
    std::vector<std::string> pending;
    PushNames(relative, &pending);
    std::vector<Descriptor> folders;  // entered below the root, the innermost last
    int links = 0;
    const auto current = [&] { return folders.empty() ? root_fd_.get() : folders.back().get(); };
    // Replaces the link `name` in the folder `at` by its target; *was_link
    // is false (and nothing changed) when `name` is no link.
    const auto follow = [&](int at, const std::string& name, bool* was_link) -> Status {
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(at, name.c_str(), target, sizeof target);
      *was_link = n >= 0;
      if (n < 0) return errno == EINVAL ? Status() : ErrnoStatus("open " + path, errno);
      if (++links > kMaxLinks) return ErrnoStatus("open " + path, ELOOP);
      if (static_cast<std::size_t>(n) == sizeof target) return ErrnoStatus("open " + path, ENAMETOOLONG);
      const std::string_view text(target, static_cast<std::size_t>(n));
      if (text.empty()) return ErrnoStatus("open " + path, ENOENT);
      if (text.front() != '/') {
        PushNames(text, &pending);
        return Status();
      }
      // The root as given first; as the system resolves it only when needed
      // (it costs a look at every folder of the root's path).
      std::optional<std::string> inside = InsideRoot(text, root_given_);
      if (!inside) inside = InsideRoot(text, ResolvedRoot());
      if (!inside) return LeadsOut(path, root_);
      folders.clear();
      PushNames(*inside, &pending);
      return Status();
    };

    while (!pending.empty()) {
      const std::string name = std::move(pending.back());
      pending.pop_back();
      if (name == "..") {
        if (folders.empty()) return LeadsOut(path, root_);
        folders.pop_back();
        continue;
      }
      const int at = current();
      if (!pending.empty() || goal == Goal::kFolder) {
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          folders.emplace_back(fd);
          continue;
        }
        const int error = errno;
        // A link gives ELOOP, or ENOTDIR as O_DIRECTORY is checked first.
        if (goal != Goal::kFolder && (error == ELOOP || error == ENOTDIR)) {
          bool was_link = false;
          if (Status followed = follow(at, name, &was_link); !followed.ok()) return followed;
          if (was_link) continue;
        }
        return ErrnoStatus((goal == Goal::kFolder ? "list folder " : "open ") + path, error);
      }
      if (goal == Goal::kKind) {
        struct stat info;
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return ErrnoStatus("stat " + path, errno);
        }
        if (S_ISLNK(info.st_mode)) {
          bool was_link = false;
          if (Status followed = follow(at, name, &was_link); !followed.ok()) return followed;
          if (was_link) continue;
          // Replaced by something else since: look again, as often as links may be.
          if (++links > kMaxLinks) return ErrnoStatus("open " + path, ELOOP);
          pending.push_back(name);
          continue;
        }
        *kind = S_ISDIR(info.st_mode) ? EntryKind::kFolder : EntryKind::kFile;
        return Status();
      }
      const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        *out = Descriptor(fd);
        return Status();
      }
      const int error = errno;
      if (error == ELOOP) {
        bool was_link = false;
        if (Status followed = follow(at, name, &was_link); !followed.ok()) return followed;
        if (was_link) continue;
      }
      return ErrnoStatus("open " + path, error);
    }
    // The path ends at a folder: the root, or one reached by "..".
    if (goal == Goal::kKind) {
      *kind = EntryKind::kFolder;
      return Status();
    }
    if (goal == Goal::kRead) return ErrnoStatus("open " + path + " (not a regular file)", EISDIR);
    const int fd = ::openat(current(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus("list folder " + path, errno);
    *out = Descriptor(fd);
    return Status();
  }

  // Stores in *relative the part of `path` below the root.
  bool Below(const std::string& path, std::string_view* relative) const {
    const std::string_view whole(path);
    if (whole == root_) {
      *relative = {};
      return true;
    }
    const std::string_view root(root_);
    const std::size_t cut = !root.empty() && root.back() == '/' ? root.size() : root.size() + 1;
    if (whole.size() < cut || !whole.starts_with(root) || (cut > root.size() && whole[root.size()] != '/')) {
      return false;
    }
    *relative = whole.substr(cut);
    return true;
  }

  // The part of the absolute link target `target` below `prefix`, a folder
  // path without a final "/" ("" matches nothing).
  static std::optional<std::string> InsideRoot(std::string_view target, const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    if (prefix == "/") return std::string(target);
    if (target == prefix) return std::string();
    if (target.starts_with(prefix) && target[prefix.size()] == '/') {
      return std::string(target.substr(prefix.size()));
    }
    return std::nullopt;
  }

  // The root's path without links, "." or ".." parts; "" when it cannot be
  // resolved.
  std::string ResolvedRoot() const {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root_.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
  }

  Descriptor root_fd_;
  std::string root_;
  std::string root_given_;  // an absolute root without its final "/"; else ""
};

// The tree of a root that could not be opened.
class UnopenedFolderTree final : public FolderTree {
 public:
  explicit UnopenedFolderTree(Status failure) : failure_(std::move(failure)) {}

  Status ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
    entries->clear();
    return Fail(path);
  }
  Status Resolve(const std::string& path, EntryKind*) override { return Fail(path); }
  Status OpenLineSource(const std::string& path, std::unique_ptr<ReadableFile>*) override {
    return Fail(path);
  }

 private:
  Status Fail(const std::string& path) const {
    return Status::Failure(failure_.number(), "open " + path + ": " + failure_.description());
  }

  Status failure_;
};

// A hidden name beside `path` that nobody else can have made: ".<name>."
// and twelve random hexadecimal digits.
std::string HiddenNameBeside(const std::string& path) {
  static std::atomic<unsigned> calls{0};
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: O_EXCL still makes the name ours; a clash only retries.
    random = (static_cast<std::uint64_t>(::getpid()) << 32) ^ calls.fetch_add(1);
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%012llx",
                static_cast<unsigned long long>(random & 0xffffffffffffULL));
  return path.substr(0, start) + "." + path.substr(start) + "." + suffix;
}

// Writes a new hidden file and renames it over its path on Close.
class ReplacementFile final : public WritableFile {
 public:
  ReplacementFile(Descriptor fd, std::string temp_name, std::string path, bool keep_mode,
                  mode_t mode)
      : fd_(std::move(fd)),
        temp_name_(std::move(temp_name)),
        path_(std::move(path)),
        keep_mode_(keep_mode),
        mode_(mode) {}
  ~ReplacementFile() override {
    if (fd_.get() >= 0) {
      fd_.Close();
      ::unlink(temp_name_.c_str());
    }
  }

  Status Append(std::string_view data) override {
    if (fd_.get() < 0) return Status::Failure(kBadFileNameOrNumber, "write " + path_ + ": the file is closed");
    return WriteAll(fd_.get(), data, temp_name_);
  }

  Status Close() override {
    if (fd_.get() < 0) return Status();
    Status status;
    // fchmod, not the mode of open: the umask must not narrow a kept mode.
    if (keep_mode_ && ::fchmod(fd_.get(), mode_) != 0) status = ErrnoStatus("chmod " + temp_name_, errno);
    if (fd_.Close() != 0 && status.ok()) status = ErrnoStatus("close " + temp_name_, errno);
    if (status.ok() && ::rename(temp_name_.c_str(), path_.c_str()) != 0) {
      status = ErrnoStatus("rename " + temp_name_ + " to " + path_, errno);
    }
    if (!status.ok()) ::unlink(temp_name_.c_str());
    return status;
  }

  int descriptor() const override { return fd_.get(); }

 private:
  Descriptor fd_;
  std::string temp_name_;
  std::string path_;
  bool keep_mode_;
  mode_t mode_;
};

// The folder to sync after a rename: "a/reg" gives "a", "reg" gives ".", and "/reg" gives "/",
// where the plain substr would give an empty path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileFacts FactsOf(const struct stat& info) {
  FileFacts facts;
  facts.kind = S_ISDIR(info.st_mode) ? EntryKind::kFolder : EntryKind::kFile;
  facts.regular = S_ISREG(info.st_mode);
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return facts;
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

  Status ReadPrefix(const std::string& path, std::size_t size, std::string* content) override {
    content->clear();
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
    char buffer[16384];
    while (content->size() < size) {
      std::size_t got = 0;
      Status status =
          ReadSome(fd.get(), buffer, std::min(sizeof buffer, size - content->size()), &got, path);
      if (!status.ok()) {
        content->clear();
        return status;
      }
      if (got == 0) break;
      content->append(buffer, got);
    }
    return Status();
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
    return AdoptLineSource(std::move(fd), path, file);
  }

  std::unique_ptr<FolderTree> OpenFolderTree(const std::string& root) override {
    Descriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
      return std::make_unique<UnopenedFolderTree>(ErrnoStatus("open folder " + root, errno));
    }
    return std::make_unique<PosixFolderTree>(std::move(fd), root);
  }

  Status CreateFile(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // Not O_TRUNC: what is there is emptied only once the descriptor shows
    // a regular file. O_NONBLOCK: a pipe without a reader fails at once.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         kCreatedFileMode));
    if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return ErrnoStatus("stat " + path, errno);
    if (!S_ISREG(info.st_mode)) return ErrnoStatus("open " + path + " (not a regular file)", EINVAL);
    if (::ftruncate(fd.get(), 0) != 0) return ErrnoStatus("truncate " + path, errno);
    *file = std::make_unique<PosixWritableFile>(fd.Release(), /*owned=*/true, path);
    return Status();
  }

  Status CreateReplacement(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    struct stat old_stat {};
    const bool exists = ::lstat(path.c_str(), &old_stat) == 0;
    // A folder cannot be renamed over; say so before anything is written.
    if (exists && S_ISDIR(old_stat.st_mode)) return ErrnoStatus("create " + path, EISDIR);
    const bool keep_mode = exists && S_ISREG(old_stat.st_mode);
    for (int attempt = 0;; ++attempt) {
      std::string temp_name = HiddenNameBeside(path);
      Descriptor fd(::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kCreatedFileMode));
      if (fd.get() >= 0) {
        *file = std::make_unique<ReplacementFile>(std::move(fd), std::move(temp_name), path,
                                                  keep_mode, old_stat.st_mode & 07777);
        return Status();
      }
      if (errno != EEXIST || attempt == 8) return ErrnoStatus("create " + path, errno);
    }
  }

  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return ErrnoStatus("open " + path, errno);
    *file = std::make_unique<PosixWritableFile>(fd, /*owned=*/true, path);
    return Status();
  }

  Status ProgramPath(std::string* path) override {
    static constexpr char kSelf[] = "/proc/self/exe";
    // A path may be longer than PATH_MAX; grow until the whole of it fits.
    std::string target(256, '\0');
    for (;;) {
      const ssize_t got = ::readlink(kSelf, target.data(), target.size());
      if (got < 0) return ErrnoStatus(std::string("read link ") + kSelf, errno);
      if (static_cast<std::size_t>(got) < target.size()) {
        target.resize(static_cast<std::size_t>(got));
        *path = std::move(target);
        return Status();
      }
      target.resize(target.size() * 2);
    }
  }

  Status Measure(const std::string& path, FileFacts* facts) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return ErrnoStatus("measure " + path, errno);
    *facts = FactsOf(info);
    return Status();
  }

  Status MeasureReadable(const std::string& path, FileFacts* facts) override {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return ErrnoStatus("open " + path, errno);
    *facts = FactsOf(info);
    return Status();
  }

  Status MayWrite(const std::string& path) override {
    if (::access(path.c_str(), W_OK) != 0) return ErrnoStatus("access " + path, errno);
    return Status();
  }

  Status CreateFolders(const std::string& path) override {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return ErrnoStatus("create folder " + path, error.value());
    return Status();
  }

  Status Remove(const std::string& path) override {
    if (::remove(path.c_str()) != 0 && errno != ENOENT) return ErrnoStatus("remove " + path, errno);
    return Status();
  }

  Status LinkNew(const std::string& existing, const std::string& new_path) override {
    if (::link(existing.c_str(), new_path.c_str()) != 0) {
      return ErrnoStatus("link " + existing + " to " + new_path, errno);
    }
    return Status();
  }

  Status CurrentFolder(std::string* path) override {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return ErrnoStatus("find the current folder", error.value());
    *path = current.string();
    return Status();
  }

  Status SameFile(const std::string& a, const std::string& b, bool* same) override {
    *same = false;
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0) return ErrnoStatus("measure " + a, errno);
    if (::stat(b.c_str(), &second) != 0) return ErrnoStatus("measure " + b, errno);
    *same = first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return Status();
  }

  std::unique_ptr<ReadableFile> ReadDescriptor(int fd, std::string name) override {
    return std::make_unique<BorrowedReadableFile>(fd, std::move(name));
  }

  std::unique_ptr<WritableFile> OpenDescriptor(int fd, std::string name) override {
    return std::make_unique<PosixWritableFile>(fd, /*owned=*/false, std::move(name));
  }
};

}  // namespace

bool IsFolder(FileSystem& files, const std::string& path) {
  FileFacts facts;
  return files.Measure(path, &facts).ok() && facts.kind == EntryKind::kFolder;
}

bool Exists(FileSystem& files, const std::string& path) {
  FileFacts facts;
  return files.Measure(path, &facts).ok();
}

std::string TempFolderPath(FileSystem& files) {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    return IsFolder(files, value) ? std::string(value) : std::string("/tmp");
  }
  return "/tmp";
}

std::string AbsolutePath(FileSystem& files, const std::string& path) {
  std::string current;
  if (path.empty() || path.front() == '/' || !files.CurrentFolder(&current).ok()) return path;
  return (std::filesystem::path(current) / path).string();
}

void WriteAllFromSignalHandler(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

FileSystem& FileSystem::Default() {
  // Never deleted, so it can still be used while other static objects are destroyed at exit.
  static PosixFileSystem* const files = new PosixFileSystem;
  return *files;
}

}  // namespace quorvel::platform
