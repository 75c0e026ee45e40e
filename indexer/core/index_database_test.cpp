#include "indexer/core/index_database.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using platform::IndexStore;
using platform::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class IndexDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = folder_.File(schema::kDatabaseFileName); }

  testing::TempFolder folder_{"index-database"};
  testing::ScriptedDialogs dialogs_;
  std::string file_;
};

TEST_F(IndexDatabaseTest, MissingFileIsReportedThenCreated) {
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  std::unique_ptr<IndexStore> db;
  EXPECT_FALSE(OpenExistingDatabase(file_, dialogs_, &db));
  EXPECT_EQ(db, nullptr);
  ASSERT_THAT(dialogs_.MessageTexts(), ElementsAre(StartsWith(
                                           std::to_string(platform::kCouldNotFindFile) + ": ")));
  EXPECT_THAT(dialogs_.MessageTexts()[0], HasSubstr(file_));
  EXPECT_EQ(dialogs_.shown()[0].buttons, Dialogs::Buttons::kOk);
  EXPECT_FALSE(std::filesystem::exists(file_));  // opening never creates

  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  ASSERT_TRUE(OpenExistingDatabase(file_, dialogs_, &db));
  EXPECT_EQ(dialogs_.MessageTexts().size(), 1u);
}

TEST_F(IndexDatabaseTest, FileThatIsNotAnIndexIsReportedAndKept) {
  folder_.Write(schema::kDatabaseFileName, "not a database\r\n");
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  EXPECT_FALSE(OpenExistingDatabase(file_, dialogs_, nullptr));
  ASSERT_THAT(dialogs_.MessageTexts(),
              ElementsAre(StartsWith(std::to_string(platform::kNotAnIndexDatabase) + ": ")));

  // Creating does not overwrite it either.
  const Status created = CreateIndexDatabase(file_);
  EXPECT_EQ(created.number(), platform::kDatabaseExists);
  EXPECT_THAT(created.description(), HasSubstr(file_));
  EXPECT_EQ(testing::Slurp(file_), "not a database\r\n");
}

TEST_F(IndexDatabaseTest, CreationKilledHalfWayDoesNotBlockTheNextStart) {
  // What a program killed while building the schema leaves: only its
  // temporary file, never a half-made database under the real name.
  folder_.Write(std::string(schema::kDatabaseFileName) + ".creating", "half a database");
  folder_.Write(std::string(schema::kDatabaseFileName) + ".creating-wal", "half a log");
  // And the log of a database deleted while a run wrote into it.
  folder_.Write(std::string(schema::kDatabaseFileName) + "-wal", "a deleted database's log");
  dialogs_.QueueMessage(Dialogs::Answer::kOk);
  EXPECT_FALSE(OpenExistingDatabase(file_, dialogs_, nullptr));

  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  std::unique_ptr<IndexStore> database;
  EXPECT_TRUE(OpenExistingDatabase(file_, dialogs_, &database));
  EXPECT_FALSE(std::filesystem::exists(file_ + ".creating"));
  EXPECT_FALSE(std::filesystem::exists(file_ + ".creating-wal"));
  EXPECT_NE(testing::Slurp(file_ + "-wal"), "a deleted database's log");
}

struct MakesStoreCase {
  const char* store;
  long failure;
  bool makes;
};

TEST(MakesStoreAfterTest, AFileIsAlwaysMadeAServerStoreOnlyWhenItsDatabaseHoldsNoIndex) {
  constexpr char kServer[] = "postgresql://quorvel_indexer@db.example/quorvel";
  const MakesStoreCase cases[] = {
      // The file: whatever the open said, as ever (a file in the way then
      // fails the making).
      {"/srv/quorvel/index/Quorvel.mdb", platform::kCouldNotFindFile, true},
      {"/srv/quorvel/index/Quorvel.mdb", platform::kNotAnIndexDatabase, true},
      {"/srv/quorvel/index/Quorvel.mdb", platform::kEngineCannotOpen, true},
      // A server's database without the index tables is made into one.
      {kServer, platform::kCouldNotFindFile, true},
      {"service=quorvel", platform::kCouldNotFindFile, true},
      // Nothing to make where the server, the database or the role is wrong,
      // or the database holds tables of another kind.
      {kServer, platform::kServerUnreachable, false},
      {kServer, platform::kServerDatabaseNotFound, false},
      {kServer, platform::kServerAccessDenied, false},
      {kServer, platform::kServerConnectionLost, false},
      {kServer, platform::kPasswordInAddress, false},
      {kServer, platform::kServerAddressInvalid, false},
      {kServer, platform::kServerError, false},
      {kServer, platform::kNotAnIndexDatabase, false},
  };
  for (const MakesStoreCase& c : cases) {
    EXPECT_EQ(MakesStoreAfter(c.store, Status::Failure(c.failure, "open")), c.makes)
        << c.store << ", " << c.failure;
  }
}

TEST(OpenExistingDatabaseTest, AServerStoreThatCannotBeMadeLeavesTheReportToTheCaller) {
  testing::ScriptedDialogs dialogs;
  Status failure;
  // A password in the address fails before anything connects.
  EXPECT_FALSE(OpenExistingDatabase("postgresql://quorvel_indexer:secret@db.example/quorvel",
                                    dialogs, nullptr, &failure));
  EXPECT_EQ(failure.number(), platform::kPasswordInAddress);
  EXPECT_THAT(dialogs.MessageTexts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvel
