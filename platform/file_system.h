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
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What an entry of a folder is by itself: a symbolic link is not followed.
// kFile is anything that is neither a folder nor a link (a regular file, a
// pipe, a device).
enum class EntryKind { kFile, kFolder, kLink };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
};

// A folder and what lies below it, reached through the folder itself and
// never through a path that a rename or a symbolic link could bend out of
// it between a check and a use: every name is opened relative to the folder
// it is in, without following a link, so what is opened is what lies below
// the root at the moment it is opened.
//
// Paths are full paths that begin with the root as it was given (the root's
// own path names the root); any other path fails. Folders on the way are
// never followed through a link when a folder is listed. For Resolve and
// OpenLineSource a symbolic link is followed only while it stays below the
// root: a relative target is walked from the link's folder, with ".." never
// above the root; an absolute target must begin with the root's path (as
// given or as the system resolves it) and is walked from the root; anything
// else, a missing target and more than kMaxLinks links fail with
// kPermissionDenied or the system's error. A tree may be used from several
// threads at once.
class FolderTree {
 public:
  static constexpr int kMaxLinks = 40;

  virtual ~FolderTree() = default;

  // Stores the entries of the folder `path` (the root or a folder below it)
  // in *entries, except "." and "..", in the order the system gives them.
  // Fails when `path` or a folder on the way is not a folder, a link to one
  // included; *entries is then empty.
  virtual Status ListFolder(const std::string& path, std::vector<FolderEntry>* entries) = 0;

  // Stores in *kind what `path` leads to, kFile or kFolder, following links
  // below the root. Fails for a missing file and for a link that leads out.
  virtual Status Resolve(const std::string& path, EntryKind* kind) = 0;

  // Opens the regular file `path` for reading (a line source), following
  // links below the root. What was opened is checked on the opened file
  // itself: a folder, a pipe (opened without waiting for a writer) or a
  // device fails.
  virtual Status OpenLineSource(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
};

// What a path leads to once symbolic links are followed.
struct FileFacts {
  EntryKind kind = EntryKind::kFile;  // kFile or kFolder, never kLink
  bool regular = false;               // a regular file (not a pipe or a device)
  std::uint64_t size = 0;             // bytes
  std::int64_t modified = 0;          // modification time, nanoseconds since 1970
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

  // Stores in *content the first `size` bytes of the file at `path`, or all
  // of it when it is shorter; only what is there is held in memory, however
  // large `size` is. Fails as "open <path>: ..." or "read <path>: ..." (a
  // folder opens and then fails to read); *content is then empty.
  virtual Status ReadPrefix(const std::string& path, std::size_t size, std::string* content) = 0;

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

  // Opens the folder `root` (through links in its own path) as a tree.
  // Never null: when the root cannot be opened, every operation of the tree
  // fails, naming the path asked for and why the root could not be opened.
  virtual std::unique_ptr<FolderTree> OpenFolderTree(const std::string& root) = 0;

  // Creates the file at `path`, or empties it when it is a regular file, for
  // writing; an existing file keeps its permissions. Fails, and changes
  // nothing, when `path` is a symbolic link (it is never written through) or
  // anything but a regular file (a pipe fails at once, without waiting for a
  // reader).
  virtual Status CreateFile(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // Writes a new file that replaces the file at `path` on Close, for a
  // folder where others may plant files: Append writes to a new hidden file
  // beside `path` (".<name>.<random>", created by this call and by no one
  // else, never through a link), and Close renames it over `path`, so a
  // symbolic link at `path` is replaced and not written through. The new
  // file keeps the permissions of a regular file it replaces; otherwise it
  // gets those a created file gets (rw-rw-rw- less the umask). Destroyed
  // without Close, or when Close fails, the new file is removed and `path`
  // stays as it was.
  virtual Status CreateReplacement(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;

  // Opens the file at `path` for appending, creating it (rw-r--r--, less the
  // umask) when it is missing; what is there is kept. Each Append goes to
  // the end of the file as it is at that moment, in one write where the
  // system allows, so entries that other processes append are never
  // overwritten nor cut into.
  virtual Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // Stores in *path the full path of the running program's executable, as
  // the system names it. Fails when the system does not say; *path is then
  // as it was.
  virtual Status ProgramPath(std::string* path) = 0;

  // Stores in *facts what `path` leads to, following symbolic links. Fails
  // as "measure <path>: <reason>" for a missing path (kFileNotFound), a
  // path through a file (kPathNotFound) and whatever else the system
  // refuses; *facts is then as it was.
  virtual Status Measure(const std::string& path, FileFacts* facts) = 0;

  // Opens `path` for reading without waiting for a writer (a pipe opens at
  // once), stores in *facts what the opened file is and closes it again: what
  // Measure says, and that this account may read it now. Fails as
  // "open <path>: <reason>"; *facts is then as it was.
  virtual Status MeasureReadable(const std::string& path, FileFacts* facts) = 0;

  // Succeeds when the program's real account may write into `path` now (for
  // a folder: create and remove files in it), as the system judges it.
  // Fails as "access <path>: <reason>".
  virtual Status MayWrite(const std::string& path) = 0;

  // Creates the folder `path` and every missing folder on the way to it; a
  // folder that is there already is no failure. Fails as
  // "create folder <path>: <reason>"; the folders made before the failure
  // stay.
  virtual Status CreateFolders(const std::string& path) = 0;

  // Removes the file (or empty folder) at `path`; a missing one is no
  // failure. A symbolic link is removed, never what it leads to. Fails as
  // "remove <path>: <reason>".
  virtual Status Remove(const std::string& path) = 0;

  // Gives the file `existing` the second name `new_path` in the same file
  // system. Unlike a rename it never replaces a file: when `new_path` exists
  // it fails (kFileAlreadyExists) and changes nothing. Fails as
  // "link <existing> to <new_path>: <reason>".
  virtual Status LinkNew(const std::string& existing, const std::string& new_path) = 0;

  // Stores the full path of the current folder in *path. Fails as
  // "find the current folder: <reason>" (the folder was removed); *path is
  // then as it was.
  virtual Status CurrentFolder(std::string* path) = 0;

  // Stores in *same whether `a` and `b` lead to one file or folder, links
  // followed. Fails as "measure <path>: <reason>" when either cannot be
  // measured; *same is then false.
  virtual Status SameFile(const std::string& a, const std::string& b, bool* same) = 0;

  // Reads from the already open descriptor `fd` (standard input is 0),
  // called `name` in failure descriptions ("read <name>: ..."). Destroying
  // the file does not close `fd`.
  virtual std::unique_ptr<ReadableFile> ReadDescriptor(int fd, std::string name) = 0;

  // Writes to the already open descriptor `fd` (standard output is 1),
  // called `name` in failure descriptions. Close does not close `fd`.
  virtual std::unique_ptr<WritableFile> OpenDescriptor(int fd, std::string name) = 0;
};

// True when `path` leads to a folder, following links; false also when it
// cannot be measured.
bool IsFolder(FileSystem& files, const std::string& path);

// True when `path` leads to anything at all, following links (a link whose
// target is missing leads nowhere).
bool Exists(FileSystem& files, const std::string& path);

// The folder for temporary files: the first of $TMPDIR, $TMP, $TEMP and
// $TEMPDIR that is set, when it leads to a folder, else "/tmp".
std::string TempFolderPath(FileSystem& files);

// `path` made absolute against the current folder, without resolving links
// or "..": "/cwd/" + path for a relative one; `path` as it is when it is
// empty, absolute already, or the current folder cannot be found.
std::string AbsolutePath(FileSystem& files, const std::string& path);

// Writes all of `text` to the open descriptor `fd`, for a signal handler:
// only write(2) is called, again after an interruption, so it allocates
// nothing, takes no lock and is async-signal-safe, which no FileSystem call
// is (they allocate descriptions and may run a test double). What cannot be
// written is dropped: a handler has no one to report to.
void WriteAllFromSignalHandler(int fd, std::string_view text);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_FILE_SYSTEM_H_
