// Faults around a running indexer: the real Quorvel program runs unattended
// while its disk fills up, another writer holds the database, the database
// is deleted or replaced, the options store cannot be written, or documents
// vanish. In every case the program must end by itself (each run has a hard
// limit and is killed after it), must not crash, must keep whole documents
// only and lose nothing already stored, and a later run in good conditions
// must complete the index to what an undisturbed run leaves.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/index_fixture.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// How one start of the program ended.
struct Outcome {
  bool ended = false;  // by itself, within the limit
  int status = 0;      // wait status when ended
  std::string log;     // standard output and error

  bool Clean() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool Crashed() const { return ended && WIFSIGNALED(status); }
};

std::string Describe(const Outcome& outcome) {
  if (!outcome.ended) return "did not end by itself (killed)\n" + outcome.log;
  if (WIFSIGNALED(outcome.status)) {
    return "died of signal " + std::to_string(WTERMSIG(outcome.status)) + "\n" + outcome.log;
  }
  return "exit status " + std::to_string(WEXITSTATUS(outcome.status)) + "\n" + outcome.log;
}

// A tmpfs of `bytes` mounted on `folder` for the life of the object.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, std::size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Fills the disk up to `leave` free bytes with a file of its own.
  void Fill(std::size_t leave) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(folder_.c_str(), &info), 0);
    const std::size_t free_bytes = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (std::size_t written = 0; written + block.size() + leave <= free_bytes;
         written += block.size()) {
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // Removes the filler and makes the disk `bytes` large.
  void Free(std::size_t bytes) {
    fs::remove(folder_ / "filler");
    const std::string options = "size=" + std::to_string(bytes);
    EXPECT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()), 0)
        << std::strerror(errno);
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string error_;
};

class FaultRunTest : public ::testing::Test {
 protected:
  // Starts the program on `folder`; the caller waits for it.
  void Start(QuorvelProcess* process, const RunFolder& folder, const std::string& name) {
    std::string error;
    ASSERT_TRUE(process->Start(folder, folder.root() / (name + ".log"), &error)) << error;
  }

  Outcome Finish(QuorvelProcess* process, const RunFolder& folder, const std::string& name,
                 double limit_seconds = 240) {
    Outcome outcome;
    outcome.ended = process->WaitForExit(limit_seconds, &outcome.status);
    if (!outcome.ended) process->Kill();
    outcome.log = FileText(folder.root() / (name + ".log"));
    return outcome;
  }

  Outcome Run(const RunFolder& folder, const std::string& name, double limit_seconds = 240) {
    QuorvelProcess process;
    Start(&process, folder, name);
    return Finish(&process, folder, name, limit_seconds);
  }

  // The content an undisturbed run over the site of run_ leaves, made in a
  // folder of its own while the site is as it will stay.
  void StartReference() {
    reference_folder_.emplace(root_.path() / "reference");
    reference_folder_->WriteOptions(run_.site());
    Start(&reference_process_, *reference_folder_, "reference");
  }
  IndexContent FinishReference() {
    IndexContent content;
    const Outcome outcome = Finish(&reference_process_, *reference_folder_, "reference");
    EXPECT_TRUE(outcome.Clean()) << Describe(outcome);
    EXPECT_TRUE(ReadIndexContent(reference_folder_->DatabaseFile(), &content).ok());
    EXPECT_FALSE(content.sizes.empty());
    return content;
  }

  IndexContent Content() {
    IndexContent content;
    const platform::Status status = ReadIndexContent(run_.DatabaseFile(), &content);
    EXPECT_TRUE(status.ok()) << status.description();
    return content;
  }

  // Waits until the run has stored more than `documents` documents.
  bool WaitForDocuments(long documents, QuorvelProcess* process, double limit_seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (DocumentCount(run_.DatabaseFile()).value_or(0) > documents) return true;
      if (process->HasExited(&status)) return false;
      Sleep(0.02);
    }
    return false;
  }

  TempFolder root_{"fault"};
  RunFolder run_{root_.path() / "run"};
  std::optional<RunFolder> reference_folder_;
  QuorvelProcess reference_process_;
};

TEST_F(FaultRunTest, FullDiskEndsTheRunWithWholeDocumentsOnlyAndLosesNothingStored) {
  SmallDisk disk(run_.db(), 8u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  GenerateSite(run_.site(), 3, 8, 20);
  const Outcome first = Run(run_, "first");
  ASSERT_TRUE(first.Clean()) << Describe(first);
  const IndexContent stored = Content();
  ASSERT_FALSE(stored.sizes.empty());

  // More documents than the space that is left can take.
  GenerateSite(run_.site() / "more", 11, 40, 40);
  StartReference();
  disk.Fill(48 << 10);
  const Outcome full = Run(run_, "full");
  const IndexContent reference = FinishReference();
  EXPECT_FALSE(full.Crashed()) << Describe(full);
  EXPECT_TRUE(full.ended) << Describe(full);
  const IndexContent after = Content();
  // The disk did run full: not every document could be stored.
  EXPECT_LT(after.sizes.size(), reference.sizes.size());
  EXPECT_THAT(IndexFaults(after, reference, false), IsEmpty()) << full.log;
  for (const auto& pair : stored.pairs) {
    EXPECT_EQ(after.pairs.count(pair), 1u) << "lost " << pair.first << " " << pair.second;
  }
  EXPECT_THAT(RegistryFaults(run_), IsEmpty());

  disk.Free(512u << 20);
  const Outcome again = Run(run_, "again");
  EXPECT_TRUE(again.Clean()) << Describe(again);
  EXPECT_THAT(IndexFaults(Content(), reference, true), IsEmpty()) << again.log;
}

TEST_F(FaultRunTest, FullDiskUnderTheOptionsLeavesThemAsTheyWere) {
  SmallDisk disk(run_.registry(), 1u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  run_.WriteOptions(run_.site());
  GenerateSite(run_.site(), 5, 6, 10);
  const std::string options = FileText(run_.RegistryFile());
  disk.Fill(0);
  StartReference();
  const Outcome outcome = Run(run_, "run");
  EXPECT_TRUE(outcome.Clean()) << Describe(outcome);
  EXPECT_EQ(FileText(run_.RegistryFile()), options);
  EXPECT_THAT(RegistryFaults(run_), IsEmpty());
  EXPECT_THAT(IndexFaults(Content(), FinishReference(), true), IsEmpty());
}

TEST_F(FaultRunTest, WriterHoldingTheDatabaseLongerThanTheBusyTimeoutFailsTheRunAndBreaksNothing) {
  GenerateSite(run_.site(), 4, 6, 10);
  const Outcome first = Run(run_, "first");
  ASSERT_TRUE(first.Clean()) << Describe(first);
  GenerateSite(run_.site() / "more", 12, 10, 10);
  StartReference();

  // Another writer takes the write lock and keeps it until the run has
  // ended: the run waits out the 30-second busy timeout and fails, saying
  // so, with nothing half written; the next run completes the index.
  std::unique_ptr<platform::Database> other;
  ASSERT_TRUE(platform::Database::Open(run_.DatabaseFile(), &other).ok());
  ASSERT_TRUE(other->BeginTrans().ok());
  QuorvelProcess process;
  Start(&process, run_, "locked");
  const Outcome locked = Finish(&process, run_, "locked");
  ASSERT_TRUE(other->Rollback().ok());
  other.reset();
  const IndexContent reference = FinishReference();
  EXPECT_TRUE(locked.ended && WIFEXITED(locked.status) && WEXITSTATUS(locked.status) == 1)
      << Describe(locked);
  EXPECT_THAT(locked.log, ::testing::HasSubstr("locked for more than 30 seconds"));
  EXPECT_THAT(IndexFaults(Content(), reference, false), IsEmpty());

  const Outcome again = Run(run_, "again");
  EXPECT_TRUE(again.Clean()) << Describe(again);
  EXPECT_THAT(IndexFaults(Content(), reference, true), IsEmpty());
}

TEST_F(FaultRunTest, DatabaseDeletedWhileARunWritesIsMadeAnewByTheNextRun) {
  GenerateSite(run_.site(), 6, 6, 10);
  const Outcome first = Run(run_, "first");
  ASSERT_TRUE(first.Clean()) << Describe(first);
  GenerateSite(run_.site() / "more", 13, 30, 40);
  StartReference();

  QuorvelProcess process;
  Start(&process, run_, "deleted");
  ASSERT_TRUE(WaitForDocuments(6, &process)) << FileText(run_.root() / "deleted.log");
  // As a person deletes it: the file they see, not the engine's files beside it.
  fs::remove(run_.DatabaseFile());
  const Outcome deleted = Finish(&process, run_, "deleted");
  const IndexContent reference = FinishReference();
  EXPECT_FALSE(deleted.Crashed()) << Describe(deleted);
  EXPECT_TRUE(deleted.ended) << Describe(deleted);
  // Nothing of the deleted file may come back half.
  if (fs::exists(run_.DatabaseFile())) {
    EXPECT_THAT(IndexFaults(Content(), reference, false), IsEmpty());
  }

  const Outcome again = Run(run_, "again");
  EXPECT_TRUE(again.Clean()) << Describe(again);
  EXPECT_THAT(IndexFaults(Content(), reference, true), IsEmpty());
}

TEST_F(FaultRunTest, DatabaseReplacedWhileARunWritesKeepsTheReplacementAsItWas) {
  GenerateSite(run_.site(), 7, 6, 10);
  const Outcome first = Run(run_, "first");
  ASSERT_TRUE(first.Clean()) << Describe(first);
  GenerateSite(run_.site() / "more", 14, 30, 40);
  // Another index, put in place of the one the run writes (a restored copy).
  const std::string other = root_.File("other.mdb");
  ASSERT_TRUE(CreateIndexDatabase(other, {{"restored", "/elsewhere/page.htm"}}).ok());

  QuorvelProcess process;
  Start(&process, run_, "replaced");
  ASSERT_TRUE(WaitForDocuments(6, &process)) << FileText(run_.root() / "replaced.log");
  fs::rename(other, run_.DatabaseFile());
  const Outcome replaced = Finish(&process, run_, "replaced");
  EXPECT_FALSE(replaced.Crashed()) << Describe(replaced);
  EXPECT_TRUE(replaced.ended) << Describe(replaced);
  const IndexContent content = Content();
  EXPECT_EQ(content.pairs, (std::set<std::pair<std::string, std::string>>{
                               {"/elsewhere/page.htm", "restored"}}));
  EXPECT_THAT(content.sizes, IsEmpty());
}

TEST_F(FaultRunTest, ForeignFileInPlaceOfTheDatabaseIsReportedAndLeftAlone) {
  GenerateSite(run_.site(), 8, 3, 5);
  const std::string foreign = "not an index, but somebody's notes\n";
  std::ofstream(run_.DatabaseFile(), std::ios::binary) << foreign;
  const Outcome outcome = Run(run_, "foreign", 60);
  EXPECT_TRUE(outcome.ended) << Describe(outcome);
  EXPECT_FALSE(outcome.Crashed()) << Describe(outcome);
  EXPECT_THAT(outcome.log, ::testing::HasSubstr(run_.DatabaseFile()));
  EXPECT_EQ(FileText(run_.DatabaseFile()), foreign);
}

TEST_F(FaultRunTest, OptionsStoreThatCannotBeWrittenLeavesItAsItWasAndTheRunCompletes) {
  GenerateSite(run_.site(), 9, 6, 10);
  // A folder where the store writes its temporary file: every write fails
  // before the rename, as on a read-only store.
  fs::create_directory(run_.registry() / "HKEY_CURRENT_USER.reg.tmp");
  const std::string options = FileText(run_.RegistryFile());
  StartReference();
  const Outcome outcome = Run(run_, "run");
  EXPECT_TRUE(outcome.Clean()) << Describe(outcome);
  EXPECT_EQ(FileText(run_.RegistryFile()), options);
  EXPECT_THAT(IndexFaults(Content(), FinishReference(), true), IsEmpty());
}

TEST_F(FaultRunTest, ReadOnlyOptionsStoreLeavesItAsItWasAndTheRunCompletes) {
  GenerateSite(run_.site(), 10, 6, 10);
  const std::string options = FileText(run_.RegistryFile());
  // A read-only bind of the store's folder over itself.
  if (::mount(run_.registry().c_str(), run_.registry().c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{run_.registry()};
  ASSERT_EQ(::mount(nullptr, run_.registry().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr),
            0)
      << std::strerror(errno);
  StartReference();
  const Outcome outcome = Run(run_, "run");
  EXPECT_TRUE(outcome.Clean()) << Describe(outcome);
  EXPECT_EQ(FileText(run_.RegistryFile()), options);
  EXPECT_THAT(IndexFaults(Content(), FinishReference(), true), IsEmpty());
}

TEST_F(FaultRunTest, DocumentFolderRemovedWhileARunReadsKeepsWholeDocumentsOnly) {
  GenerateSite(run_.site(), 15, 40, 40);
  StartReference();
  const IndexContent reference = FinishReference();

  QuorvelProcess process;
  Start(&process, run_, "removed");
  ASSERT_TRUE(WaitForDocuments(0, &process)) << FileText(run_.root() / "removed.log");
  const fs::path away = root_.path() / "away";
  fs::rename(run_.site() / "sub1", away);
  const Outcome removed = Finish(&process, run_, "removed");
  EXPECT_TRUE(removed.Clean()) << Describe(removed);
  EXPECT_THAT(IndexFaults(Content(), reference, false), IsEmpty());

  fs::rename(away, run_.site() / "sub1");
  const Outcome again = Run(run_, "again");
  EXPECT_TRUE(again.Clean()) << Describe(again);
  EXPECT_THAT(IndexFaults(Content(), reference, true), IsEmpty());
}

TEST_F(FaultRunTest, WholeDocumentFolderRemovedBeforeTheRunEndsItWithoutHarm) {
  GenerateSite(run_.site(), 16, 6, 10);
  StartReference();
  const IndexContent reference = FinishReference();

  QuorvelProcess process;
  Start(&process, run_, "gone");
  Sleep(2);  // the program is open and waits for its automatic run
  const fs::path away = root_.path() / "away";
  fs::rename(run_.site(), away);
  const Outcome gone = Finish(&process, run_, "gone");
  EXPECT_TRUE(gone.ended) << Describe(gone);
  EXPECT_FALSE(gone.Crashed()) << Describe(gone);
  if (fs::exists(run_.DatabaseFile())) {
    EXPECT_THAT(IndexFaults(Content(), reference, false), IsEmpty());
  }

  fs::rename(away, run_.site());
  const Outcome again = Run(run_, "again");
  EXPECT_TRUE(again.Clean()) << Describe(again);
  EXPECT_THAT(IndexFaults(Content(), reference, true), IsEmpty());
}

}  // namespace
}  // namespace quorvel::testing
