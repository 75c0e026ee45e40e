// Test double of the file seam: passes every operation on to a real file
// system and makes the Nth read or the Nth write fail, as a disk that fills
// up or a medium that goes bad would, so that a test reaches error branches
// that a healthy disk never takes.
//
// What counts as what:
//   a read      one ReadWholeFile, ReadPrefix, or Read of a line source (a
//               folder tree's too) or of a descriptor;
//   a write     one WriteFileAtomically, one Append of a created file, a
//               replacement, a file opened for appending or a descriptor, and
//               one change of a folder: CreateFolders, Remove or LinkNew;
//   a measure   one Measure, MeasureReadable, MayWrite, SameFile or
//               CurrentFolder;
//   a listing   one ListFolder of a folder tree.
// A failed check or folder change is named as the real call names it
// ("access <path>: ...", "remove <path>: ..."). Opening and
// closing are never counted and never fail here. A failed write writes
// nothing: an atomic write leaves the old file, an Append adds no byte, a
// folder change changes nothing.
// The counts are atomic, so a run's reading threads may share a double;
// set up the failures before they start.
#ifndef QUORVEL_PLATFORM_TESTING_FAULTY_FILE_SYSTEM_H_
#define QUORVEL_PLATFORM_TESTING_FAULTY_FILE_SYSTEM_H_

#include <errno.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorvel::testing {

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& real = platform::FileSystem::Default())
      : real_(real) {}

  // The `nth` read from now (1 is the next one) fails with the system error
  // `error_number`, and so does every read after it; 0 fails none.
  void FailReadsFrom(int nth, int error_number = EIO);
  // The same for writes; ENOSPC is a full disk.
  void FailWritesFrom(int nth, int error_number = ENOSPC);

  // The same for measures; ENOENT is a file that vanished.
  void FailMeasuresFrom(int nth, int error_number = EIO);
  // The same for listings.
  void FailListingsFrom(int nth, int error_number = EIO);

  int reads() const { return reads_; }    // counted so far, failed ones included
  int writes() const { return writes_; }
  int measures() const { return measures_; }
  int listings() const { return listings_; }

  platform::Status ReadWholeFile(const std::string& path, std::string* content) override;
  platform::Status ReadPrefix(const std::string& path, std::size_t size,
                              std::string* content) override;
  platform::Status WriteFileAtomically(const std::string& path, std::string_view content) override;
  platform::Status OpenLineSource(const std::string& path,
                                  std::unique_ptr<platform::ReadableFile>* file) override;
  std::unique_ptr<platform::FolderTree> OpenFolderTree(const std::string& root) override;
  platform::Status CreateFile(const std::string& path,
                              std::unique_ptr<platform::WritableFile>* file) override;
  platform::Status CreateReplacement(const std::string& path,
                                     std::unique_ptr<platform::WritableFile>* file) override;
  platform::Status OpenForAppend(const std::string& path,
                                 std::unique_ptr<platform::WritableFile>* file) override;
  // The real program's path, or the failure given to FailProgramPath.
  platform::Status ProgramPath(std::string* path) override;
  platform::Status Measure(const std::string& path, platform::FileFacts* facts) override;
  platform::Status MeasureReadable(const std::string& path, platform::FileFacts* facts) override;
  platform::Status MayWrite(const std::string& path) override;
  platform::Status CreateFolders(const std::string& path) override;
  platform::Status Remove(const std::string& path) override;
  platform::Status LinkNew(const std::string& existing, const std::string& new_path) override;
  platform::Status CurrentFolder(std::string* path) override;
  platform::Status SameFile(const std::string& a, const std::string& b, bool* same) override;

  // Makes ProgramPath fail with `error_number` from now on; 0 lets it pass.
  void FailProgramPath(int error_number = ENOENT) { program_path_error_ = error_number; }
  std::unique_ptr<platform::ReadableFile> ReadDescriptor(int fd, std::string name) override;
  std::unique_ptr<platform::WritableFile> OpenDescriptor(int fd, std::string name) override;

  // The failure of the next read of `path`, or OK; counts the read.
  platform::Status NextRead(const std::string& path);
  // The failure of the next write to `path`, or OK; counts the write.
  platform::Status NextWrite(const std::string& path);
  // The failure of the next listing of `path`, or OK; counts the listing.
  platform::Status NextListing(const std::string& path);

 private:
  // Counts one operation in `count`; fails it, as "<context>: <reason>",
  // from the count `fail_from` on.
  static platform::Status Next(std::atomic<int>& count, int fail_from, int error_number,
                               const std::string& context);

  platform::FileSystem& real_;
  std::atomic<int> reads_ = 0;
  std::atomic<int> writes_ = 0;
  std::atomic<int> measures_ = 0;
  std::atomic<int> listings_ = 0;
  int fail_read_from_ = 0;   // the count at which reads start to fail; 0: never
  int fail_write_from_ = 0;
  int fail_measure_from_ = 0;
  int fail_listing_from_ = 0;
  int read_error_ = EIO;
  int write_error_ = ENOSPC;
  int measure_error_ = EIO;
  int listing_error_ = EIO;
  int program_path_error_ = 0;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_FAULTY_FILE_SYSTEM_H_
