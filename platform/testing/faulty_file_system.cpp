/*
 * Wraps a real file system and makes chosen operations fail with a given errno, so that error
 * handling can be tested. Reads, writes, measures and listings each have a counter, and a
 * Fail...From call sets the count from which that kind fails. Files and folder trees handed out
 * are wrapped too and count on the same counters, so they refer back to the file system and must
 * not outlive it. What is not made to fail goes on to the real file system.
 */
#include "platform/testing/faulty_file_system.h"

#include <utility>

namespace quorvel::testing {
namespace {

using platform::Status;

// Each Read call counts as one read, whatever its size, on the counter shared by all files of the
// file system. It owns the real file and only borrows the file system.
class FaultyReadableFile final : public platform::ReadableFile {
 public:
  FaultyReadableFile(FaultyFileSystem& files, std::unique_ptr<platform::ReadableFile> real,
                     std::string path)
      : files_(files), real_(std::move(real)), path_(std::move(path)) {}

  Status Read(char* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    // Checked before the real read, so after a failure *got is 0 and the real file has not moved
    // on.
    if (Status failure = files_.NextRead(path_); !failure.ok()) return failure;
    return real_->Read(buffer, size, got);
  }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<platform::ReadableFile> real_;
  std::string path_;
};

class FaultyWritableFile final : public platform::WritableFile {
 public:
  FaultyWritableFile(FaultyFileSystem& files, std::unique_ptr<platform::WritableFile> real,
                     std::string name)
      : files_(files), real_(std::move(real)), name_(std::move(name)) {}

  Status Append(std::string_view data) override {
    // A failing Append passes none of the data on; there are no partial writes.
    if (Status failure = files_.NextWrite(name_); !failure.ok()) return failure;
    return real_->Append(data);
  }
  // Neither Close nor descriptor is counted, so a close cannot be made to fail here, and writes
  // made directly on the descriptor escape the count.
  Status Close() override { return real_->Close(); }
  int descriptor() const override { return real_->descriptor(); }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<platform::WritableFile> real_;
  std::string name_;
};

// Lists and resolves as the real tree does; its line sources read through
// the faulty file system's count.
class FaultyFolderTree final : public platform::FolderTree {
 public:
  FaultyFolderTree(FaultyFileSystem& files, std::unique_ptr<platform::FolderTree> real)
      : files_(files), real_(std::move(real)) {}

  Status ListFolder(const std::string& path, std::vector<platform::FolderEntry>* entries) override {
    entries->clear();
    // The list is already cleared, so a failed listing leaves no entries of an earlier one.
    if (Status failure = files_.NextListing(path); !failure.ok()) return failure;
    return real_->ListFolder(path, entries);
  }
  // Not counted: resolving keeps working while listings fail.
  Status Resolve(const std::string& path, platform::EntryKind* kind) override {
    return real_->Resolve(path, kind);
  }
  Status OpenLineSource(const std::string& path,
                        std::unique_ptr<platform::ReadableFile>* file) override {
    std::unique_ptr<platform::ReadableFile> real;
    // Opening is not counted, only the reads that follow. If the real open fails, that error is
    // returned and *file is not assigned.
    if (Status opened = real_->OpenLineSource(path, &real); !opened.ok()) return opened;
    *file = std::make_unique<FaultyReadableFile>(files_, std::move(real), path);
    return Status();
  }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<platform::FolderTree> real_;
};

}  // namespace

// Counts from now on: after 5 reads, nth = 2 stores 7, so the next read works and the one after it
// and all later ones fail. An nth of 0 or less switches the failures off.
void FaultyFileSystem::FailReadsFrom(int nth, int error_number) {
  fail_read_from_ = nth > 0 ? reads_ + nth : 0;
  read_error_ = error_number;
}

// Appends, atomic writes, folder creation, removal and linking share this one count, so nth must
// allow for all of them.
void FaultyFileSystem::FailWritesFrom(int nth, int error_number) {
  fail_write_from_ = nth > 0 ? writes_ + nth : 0;
  write_error_ = error_number;
}

// Covers both measuring calls, MayWrite, CurrentFolder and SameFile, which share one count.
void FaultyFileSystem::FailMeasuresFrom(int nth, int error_number) {
  fail_measure_from_ = nth > 0 ? measures_ + nth : 0;
  measure_error_ = error_number;
}

// Concerns only ListFolder on the trees from OpenFolderTree.
void FaultyFileSystem::FailListingsFrom(int nth, int error_number) {
  fail_listing_from_ = nth > 0 ? listings_ + nth : 0;
  listing_error_ = error_number;
}

// The one place where a fault is decided. The count goes up on every call, failing or not and also
// while failures are off, so that the Fail...From methods can count on from it. The atomic
// increment gives each call its own number even when threads run at once.
Status FaultyFileSystem::Next(std::atomic<int>& count, int fail_from, int error_number,
                              const std::string& context) {
  const int now = ++count;
  if (fail_from > 0 && now >= fail_from) return platform::ErrnoStatus(context, error_number);
  return Status();
}

Status FaultyFileSystem::NextListing(const std::string& path) {
  return Next(listings_, fail_listing_from_, listing_error_, "list " + path);
}

Status FaultyFileSystem::NextRead(const std::string& path) {
  return Next(reads_, fail_read_from_, read_error_, "read " + path);
}

Status FaultyFileSystem::NextWrite(const std::string& path) {
  return Next(writes_, fail_write_from_, write_error_, "write " + path);
}

// The whole file counts as a single read, and the content is empty after a failure made here.
Status FaultyFileSystem::ReadWholeFile(const std::string& path, std::string* content) {
  content->clear();
  if (Status failure = NextRead(path); !failure.ok()) return failure;
  return real_.ReadWholeFile(path, content);
}

Status FaultyFileSystem::ReadPrefix(const std::string& path, std::size_t size,
                                    std::string* content) {
  content->clear();
  if (Status failure = NextRead(path); !failure.ok()) return failure;
  return real_.ReadPrefix(path, size, content);
}

// Counts as one write. The failure names the ".tmp" path, and since the real call is not made, the
// file at `path` stays as it was.
Status FaultyFileSystem::WriteFileAtomically(const std::string& path, std::string_view content) {
  if (Status failure = NextWrite(path + ".tmp"); !failure.ok()) return failure;
  return real_.WriteFileAtomically(path, content);
}

Status FaultyFileSystem::OpenLineSource(const std::string& path,
                                        std::unique_ptr<platform::ReadableFile>* file) {
  std::unique_ptr<platform::ReadableFile> real;
  if (Status opened = real_.OpenLineSource(path, &real); !opened.ok()) return opened;
  *file = std::make_unique<FaultyReadableFile>(*this, std::move(real), path);
  return Status();
}

// Creating is not counted; only the appends are. When the first Append is made to fail, the real
// file has therefore been created already.
Status FaultyFileSystem::CreateFile(const std::string& path,
                                    std::unique_ptr<platform::WritableFile>* file) {
  std::unique_ptr<platform::WritableFile> real;
  if (Status created = real_.CreateFile(path, &real); !created.ok()) return created;
  *file = std::make_unique<FaultyWritableFile>(*this, std::move(real), path);
  return Status();
}

// The tree counts on this object's counters, so reads through it and direct reads add up.
std::unique_ptr<platform::FolderTree> FaultyFileSystem::OpenFolderTree(const std::string& root) {
  return std::make_unique<FaultyFolderTree>(*this, real_.OpenFolderTree(root));
}

// As with CreateFile, only the appends count, and their failures name the final path.
Status FaultyFileSystem::CreateReplacement(const std::string& path,
                                           std::unique_ptr<platform::WritableFile>* file) {
  std::unique_ptr<platform::WritableFile> real;
  if (Status created = real_.CreateReplacement(path, &real); !created.ok()) return created;
  *file = std::make_unique<FaultyWritableFile>(*this, std::move(real), path);
  return Status();
}

Status FaultyFileSystem::OpenForAppend(const std::string& path,
                                       std::unique_ptr<platform::WritableFile>* file) {
  std::unique_ptr<platform::WritableFile> real;
  if (Status opened = real_.OpenForAppend(path, &real); !opened.ok()) return opened;
  *file = std::make_unique<FaultyWritableFile>(*this, std::move(real), path);
  return Status();
}

// Has no count: while an error number is set every call fails, and 0 lets calls through.
Status FaultyFileSystem::ProgramPath(std::string* path) {
  if (program_path_error_ != 0) {
    return platform::ErrnoStatus("read link /proc/self/exe", program_path_error_);
  }
  return real_.ProgramPath(path);
}

Status FaultyFileSystem::Measure(const std::string& path, platform::FileFacts* facts) {
  if (Status failure = Next(measures_, fail_measure_from_, measure_error_, "measure " + path);
      !failure.ok()) {
    return failure;
  }
  return real_.Measure(path, facts);
}

Status FaultyFileSystem::MeasureReadable(const std::string& path, platform::FileFacts* facts) {
  if (Status failure = Next(measures_, fail_measure_from_, measure_error_, "open " + path);
      !failure.ok()) {
    return failure;
  }
  return real_.MeasureReadable(path, facts);
}

Status FaultyFileSystem::MayWrite(const std::string& path) {
  if (Status failure = Next(measures_, fail_measure_from_, measure_error_, "access " + path);
      !failure.ok()) {
    return failure;
  }
  return real_.MayWrite(path);
}

// One write per call, however many folders the path needs.
Status FaultyFileSystem::CreateFolders(const std::string& path) {
  if (Status failure = Next(writes_, fail_write_from_, write_error_, "create folder " + path);
      !failure.ok()) {
    return failure;
  }
  return real_.CreateFolders(path);
}

Status FaultyFileSystem::Remove(const std::string& path) {
  if (Status failure = Next(writes_, fail_write_from_, write_error_, "remove " + path);
      !failure.ok()) {
    return failure;
  }
  return real_.Remove(path);
}

Status FaultyFileSystem::LinkNew(const std::string& existing, const std::string& new_path) {
  if (Status failure = Next(writes_, fail_write_from_, write_error_,
                            "link " + existing + " to " + new_path);
      !failure.ok()) {
    return failure;
  }
  return real_.LinkNew(existing, new_path);
}

Status FaultyFileSystem::CurrentFolder(std::string* path) {
  if (Status failure = Next(measures_, fail_measure_from_, measure_error_,
                            "find the current folder");
      !failure.ok()) {
    return failure;
  }
  return real_.CurrentFolder(path);
}

// One measure for the pair, though two files are compared; the failure names only the first. *same
// is false after a failure made here.
Status FaultyFileSystem::SameFile(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  if (Status failure = Next(measures_, fail_measure_from_, measure_error_, "measure " + a);
      !failure.ok()) {
    return failure;
  }
  return real_.SameFile(a, b, same);
}

std::unique_ptr<platform::ReadableFile> FaultyFileSystem::ReadDescriptor(int fd,
                                                                         std::string name) {
  // Copied beforehand because `name` is moved into the real call below, and the order in which
  // arguments are evaluated is not fixed.
  std::string named = name;
  return std::make_unique<FaultyReadableFile>(*this, real_.ReadDescriptor(fd, std::move(name)),
                                              std::move(named));
}

std::unique_ptr<platform::WritableFile> FaultyFileSystem::OpenDescriptor(int fd,
                                                                         std::string name) {
  // The copy is for the wrapper's error messages; `name` itself is moved away in the next
  // statement.
  std::string named = name;
  return std::make_unique<FaultyWritableFile>(*this, real_.OpenDescriptor(fd, std::move(name)),
                                              std::move(named));
}

}  // namespace quorvel::testing
