/*
 * Checks the line printed when the index cannot be written, word for word, and the checks behind
 * it. The text tests hand RunFailureText invented statuses and findings, so neither a full disk
 * nor a file of root has to exist; one group uses a file path, the other a server's address. The
 * fixture at the end works on a real index: CheckIndexWritable must pass on a writable connection
 * and fail on a read-only one with a status that IsStoreFailure accepts.
 */
#include "indexer/core/run_failure.h"

#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kFile[] = "/srv/quorvel/index/Quorvel.mdb";

// The mode is octal, as the texts print it: 0644 appears as "mode 644", not as the decimal 420.
// The chown cases need read_only_file_system left at its default.
UnwritableFile OwnedByRoot(const std::string& path) {
  UnwritableFile file;
  file.path = path;
  file.owner = "root";
  file.mode = 0644;
  return file;
}

// unwritable and disk_full are findings handed in beside the status, because one failure number
// can have several causes. name only labels a failed expectation.
struct FailureCase {
  const char* name;
  platform::Status failure;
  std::optional<UnwritableFile> unwritable;
  bool disk_full;
  std::string text;
};

TEST(RunFailureTextTest, NamesWhatStandsInTheWayAndWhatToDo) {
  // Owner and mode stay filled in, yet the expected text mentions neither: the read-only file
  // system has to win, since a chown could not help there.
  UnwritableFile read_only = OwnedByRoot("/srv/quorvel/index");
  read_only.read_only_file_system = true;
  const platform::Status refused =
      platform::Status::Failure(platform::kEngineReadOnly, "attempt to write a readonly database");
  // The first three rows share one status, so the unwritable file alone decides their text. For
  // the log file the line names Quorvel.mdb-wal, but the chown takes the whole folder and so
  // covers the database too. The I/O error reads as a full disk because disk_full is true in its
  // row. A number without advice, 3919, is followed by its description.
  const FailureCase cases[] = {
      {"the file of another account", refused, OwnedByRoot(kFile), false,
       "The index could not be written: /srv/quorvel/index/Quorvel.mdb belongs to root "
       "(mode 644) and site may not write it. As root, run: chown -R site: /srv/quorvel/index"},
      {"its log file", refused, OwnedByRoot(std::string(kFile) + "-wal"), false,
       "The index could not be written: /srv/quorvel/index/Quorvel.mdb-wal belongs to root "
       "(mode 644) and site may not write it. As root, run: chown -R site: /srv/quorvel/index"},
      {"a read-only file system", refused, read_only, false,
       "The index could not be written: /srv/quorvel/index lies on a read-only file system. "
       "Mount it read-write, or set the database option to a folder that can be written."},
      {"the engine's full disk", platform::Status::Failure(platform::kEngineDiskFull, "full"),
       std::nullopt, false,
       "The index could not be written: the disk that holds /srv/quorvel/index is full. Free "
       "space on it and run again."},
      {"the system's full disk", platform::Status::Failure(platform::kDiskFull, "ENOSPC"),
       std::nullopt, false,
       "The index could not be written: the disk that holds /srv/quorvel/index is full. Free "
       "space on it and run again."},
      {"an I/O error on a disk found full",
       platform::Status::Failure(platform::kEngineIoError, "disk I/O error"), std::nullopt, true,
       "The index could not be written: the disk that holds /srv/quorvel/index is full. Free "
       "space on it and run again."},
      {"a lock past the busy wait", platform::Status::Failure(platform::kEngineBusy, "locked"),
       std::nullopt, false,
       "The index could not be written: another program kept /srv/quorvel/index/Quorvel.mdb "
       "locked for more than 30 seconds. End it (an sqlite3 shell with an open transaction, or "
       "a second run) and run again."},
      {"anything else", platform::Status::Failure(3919, "open table index: constraint failed"),
       std::nullopt, false,
       "The index could not be written: 3919: open table index: constraint failed"},
  };
  for (const FailureCase& c : cases) {
    const std::string text = RunFailureText(kFile, c.failure, c.unwritable, "site", c.disk_full);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_THAT(text, Not(HasSubstr("\n"))) << c.name;  // one line on standard error
  }
}

struct ServerFailureCase {
  long number;
  const char* advice;  // what the line says to do
};

TEST(RunFailureTextTest, AServerStoreSaysWhatFailedAndWhatToDoWithoutFileAdvice) {
  constexpr char kAddress[] = "postgresql://quorvel_indexer@db.example/quorvel";
  const ServerFailureCase cases[] = {
      {platform::kServerUnreachable, "Start the database server"},
      {platform::kServerDatabaseNotFound, "Create the database on the server"},
      {platform::kServerAccessDenied, "Connect as the indexer's role"},
      {platform::kServerConnectionLost, "What was stored before is kept"},
      {platform::kServerAddressInvalid, "libpq's form"},
      {platform::kEngineBusy, "kept the index locked for more than 30 seconds"},
      {platform::kNotAnIndexDatabase, "a database of its own"},
      // The failure itself says where a password belongs; a failure the
      // server reports otherwise is told as it stands.
      {platform::kPasswordInAddress, ""},
      {platform::kServerError, ""},
  };
  for (const ServerFailureCase& c : cases) {
    const platform::Status failure =
        platform::Status::Failure(c.number, "write index on the server: what the server said");
    // A file found in the way or a full disk has nothing to do with it.
    for (const bool in_the_way : {false, true}) {
      // in_the_way sets both findings at once, so the nine numbers give 18 texts; half of them get
      // a file of root and a full disk, which must not show.
      const std::string text =
          RunFailureText(kAddress, failure, in_the_way ? std::optional(OwnedByRoot("/srv")) : std::nullopt,
                         "site", in_the_way);
      EXPECT_THAT(text, ::testing::StartsWith("The index could not be written: " +
                                              std::to_string(c.number) +
                                              ": write index on the server: what the server said"))
          << c.number;
      EXPECT_THAT(text, HasSubstr(c.advice)) << c.number;
      // kEngineBusy is the telling row: for a file its text names Quorvel.mdb and an sqlite3
      // shell, which would mislead the user of a server.
      for (const char* file_advice : {"chown", "disk", "file system", "sqlite3", "Quorvel.mdb"}) {
        EXPECT_THAT(text, Not(HasSubstr(file_advice))) << c.number;
      }
      EXPECT_THAT(text, Not(HasSubstr("\n"))) << c.number;
    }
    // The start failure is the same text without its opening words; substr drops their 32
    // characters, the blank after the colon included.
    EXPECT_EQ(DescribeStartFailure(kAddress, failure),
              RunFailureText(kAddress, failure, std::nullopt, "site")
                  .substr(std::string("The index could not be written: ").size()));
  }
  // Nothing on disk is looked at for a server's address, not even the
  // current folder that a relative path would name.
  EXPECT_FALSE(IndexCannotBeWritten("service=quorvel"));
  // The slash in the host makes this look like a path, but it must still be taken as a server's
  // address.
  EXPECT_FALSE(FindUnwritableFile("host=/srv/quorvel dbname=quorvel").has_value());
  EXPECT_FALSE(IndexDiskIsFull("service=quorvel"));
}

TEST(RunFailureTextTest, FailedRunLineFollowsTheTimingLinesForm) {
  // 3 * 3600 + 4 * 60 + 5 is 11045 seconds after midnight, hence 03:04:05.
  EXPECT_EQ(RunFailedLine(3 * 3600 + 4 * 60 + 5, "The index could not be written: x"),
            "Run failed... Started at 03:04:05. The index could not be written: x");
}

TEST(RunFailureTest, OnlyFailuresOfTheDatabaseStopARun) {
  EXPECT_TRUE(IsStoreFailure(platform::Status::Failure(platform::kEngineReadOnly, "x")));
  EXPECT_TRUE(IsStoreFailure(platform::Status::Failure(platform::kDuplicateKey, "x")));
  // A document that vanished or cannot be read is passed over.
  EXPECT_FALSE(IsStoreFailure(platform::Status::Failure(platform::kFileNotFound, "x")));
  // Being refused a document has another number than being refused the index (kEngineReadOnly
  // above), so the two can be told apart.
  EXPECT_FALSE(IsStoreFailure(platform::Status::Failure(platform::kPermissionDenied, "x")));
  EXPECT_FALSE(IsStoreFailure(platform::Status()));
}

// Gives each test its own index. A test's connection is a local, so it is destroyed before folder_
// is. Inside quorvel, testing:: means quorvel::testing, which is why GoogleTest's names carry a
// leading ::.
class CheckIndexWritableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  }

  testing::TempFolder folder_{"index-writable"};
  std::string file_;
};

TEST_F(CheckIndexWritableTest, AWritableIndexPassesAndKeepsItsRows) {
  std::unique_ptr<platform::Database> database;
  ASSERT_TRUE(platform::Database::Open(file_, &database).ok());
  // With one row there beforehand, the count of 1 below shows that the check neither removed a row
  // of this table nor left one in it.
  ASSERT_TRUE(database->Execute("INSERT INTO htmlcode (html) VALUES ('kept')").ok());
  const platform::Status status = CheckIndexWritable(*database);
  EXPECT_TRUE(status.ok()) << status.ToString();
  std::int64_t rows = 0;
  ASSERT_TRUE(database->CountRows("htmlcode", &rows).ok());
  EXPECT_EQ(rows, 1);
  // No transaction is left open: the next document's begins.
  EXPECT_TRUE(database->BeginTrans().ok());
  EXPECT_TRUE(database->Rollback().ok());
  EXPECT_FALSE(FindUnwritableFile(file_).has_value());
  EXPECT_FALSE(IndexDiskIsFull(file_));
}

// What an account that may only read the file gets from the engine: a
// connection that cannot write.
TEST_F(CheckIndexWritableTest, AnIndexThatCannotBeWrittenFailsTheCheck) {
  std::unique_ptr<platform::Database> database;
  // Opening read-only brings the refusal whatever account runs the tests; file modes alone would
  // not stop root.
  ASSERT_TRUE(platform::Database::Open(file_, &database, platform::OpenMode::kReadOnly).ok());
  const platform::Status status = CheckIndexWritable(*database);
  EXPECT_EQ(status.number(), platform::kEngineReadOnly) << status.ToString();
  EXPECT_TRUE(IsStoreFailure(status));
}

}  // namespace
}  // namespace quorvel
