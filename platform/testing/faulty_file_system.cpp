#include "platform/testing/faulty_file_system.h"

#include <utility>

namespace quorvel::testing {
namespace {

using platform::Status;

class FaultyReadableFile final : public platform::ReadableFile {
 public:
  FaultyReadableFile(FaultyFileSystem& files, std::unique_ptr<platform::ReadableFile> real,
                     std::string path)
      : files_(files), real_(std::move(real)), path_(std::move(path)) {}

  Status Read(char* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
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
    if (Status failure = files_.NextWrite(name_); !failure.ok()) return failure;
    return real_->Append(data);
  }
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
    if (Status failure = files_.NextListing(path); !failure.ok()) return failure;
    return real_->ListFolder(path, entries);
  }
  Status Resolve(const std::string& path, platform::EntryKind* kind) override {
    return real_->Resolve(path, kind);
  }
  Status OpenLineSource(const std::string& path,
                        std::unique_ptr<platform::ReadableFile>* file) override {
    std::unique_ptr<platform::ReadableFile> real;
    if (Status opened = real_->OpenLineSource(path, &real); !opened.ok()) return opened;
    *file = std::make_unique<FaultyReadableFile>(files_, std::move(real), path);
    return Status();
  }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<platform::FolderTree> real_;
};

}  // namespace

void FaultyFileSystem::FailReadsFrom(int nth, int error_number) {
  fail_read_from_ = nth > 0 ? reads_ + nth : 0;
  read_error_ = error_number;
}

void FaultyFileSystem::FailWritesFrom(int nth, int error_number) {
  fail_write_from_ = nth > 0 ? writes_ + nth : 0;
  write_error_ = error_number;
}

void FaultyFileSystem::FailMeasuresFrom(int nth, int error_number) {
  fail_measure_from_ = nth > 0 ? measures_ + nth : 0;
  measure_error_ = error_number;
}

void FaultyFileSystem::FailListingsFrom(int nth, int error_number) {
  fail_listing_from_ = nth > 0 ? listings_ + nth : 0;
  listing_error_ = error_number;
}

Status FaultyFileSystem::NextListing(const std::string& path) {
  const int count = ++listings_;
  if (fail_listing_from_ > 0 && count >= fail_listing_from_) {
    return platform::ErrnoStatus("list " + path, listing_error_);
  }
  return Status();
}

Status FaultyFileSystem::NextRead(const std::string& path) {
  const int count = ++reads_;
  if (fail_read_from_ > 0 && count >= fail_read_from_) {
    return platform::ErrnoStatus("read " + path, read_error_);
  }
  return Status();
}

Status FaultyFileSystem::NextWrite(const std::string& path) {
  const int count = ++writes_;
  if (fail_write_from_ > 0 && count >= fail_write_from_) {
    return platform::ErrnoStatus("write " + path, write_error_);
  }
  return Status();
}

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

Status FaultyFileSystem::CreateFile(const std::string& path,
                                    std::unique_ptr<platform::WritableFile>* file) {
  std::unique_ptr<platform::WritableFile> real;
  if (Status created = real_.CreateFile(path, &real); !created.ok()) return created;
  *file = std::make_unique<FaultyWritableFile>(*this, std::move(real), path);
  return Status();
}

std::unique_ptr<platform::FolderTree> FaultyFileSystem::OpenFolderTree(const std::string& root) {
  return std::make_unique<FaultyFolderTree>(*this, real_.OpenFolderTree(root));
}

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

Status FaultyFileSystem::ProgramPath(std::string* path) {
  if (program_path_error_ != 0) {
    return platform::ErrnoStatus("read link /proc/self/exe", program_path_error_);
  }
  return real_.ProgramPath(path);
}

Status FaultyFileSystem::Measure(const std::string& path, platform::FileFacts* facts) {
  const int count = ++measures_;
  if (fail_measure_from_ > 0 && count >= fail_measure_from_) {
    return platform::ErrnoStatus("measure " + path, measure_error_);
  }
  return real_.Measure(path, facts);
}

std::unique_ptr<platform::ReadableFile> FaultyFileSystem::ReadDescriptor(int fd,
                                                                         std::string name) {
  std::string named = name;
  return std::make_unique<FaultyReadableFile>(*this, real_.ReadDescriptor(fd, std::move(name)),
                                              std::move(named));
}

std::unique_ptr<platform::WritableFile> FaultyFileSystem::OpenDescriptor(int fd,
                                                                         std::string name) {
  std::string named = name;
  return std::make_unique<FaultyWritableFile>(*this, real_.OpenDescriptor(fd, std::move(name)),
                                              std::move(named));
}

}  // namespace quorvel::testing
