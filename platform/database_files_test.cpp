/*
 * Checks the file names in two ways: as plain string results, and against the files that SQLite
 * really keeps beside an open database. The second check ties the suffixes to the engine; the
 * first alone would pass for any spelling the code and the test agree on.
 */
#include "platform/database_files.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;

TEST(DatabaseFilesTest, NamesFollowTheFileItself) {
  EXPECT_EQ(LogFileOf("/srv/index/Quorvel.mdb"), "/srv/index/Quorvel.mdb-wal");
  EXPECT_EQ(LogIndexFileOf("Quorvel.mdb"), "Quorvel.mdb-shm");
  EXPECT_THAT(FilesInUseOf("/a b/Q.mdb"), ElementsAre("/a b/Q.mdb", "/a b/Q.mdb-wal", "/a b/Q.mdb-shm"));
  EXPECT_THAT(CompanionFilesOf("/x/Q.mdb"),
              ElementsAre("/x/Q.mdb-wal", "/x/Q.mdb-shm", "/x/Q.mdb-journal"));
}

// The names are the engine's own: an open index in its write-ahead mode
// keeps exactly the files in use beside it.
TEST(DatabaseFilesTest, AnOpenDatabaseKeepsItsLogAndLogIndexUnderTheseNames) {
  testing::TempFolder folder;
  const std::string file = folder.File("Quorvel.mdb");
  std::unique_ptr<Database> database;
  ASSERT_TRUE(Database::Create(file, ";LANGID=0x0409;CP=1252;COUNTRY=0", 32, &database).ok());
  // The files are looked for while `database` is still open and after a write has gone through it.
  ASSERT_TRUE(database->Execute("CREATE TABLE t (x)").ok());
  for (const std::string& path : FilesInUseOf(file)) {
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

}  // namespace
}  // namespace quorvel::platform
