#include "common/index_schema.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "platform/database.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/recordset_rows.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using platform::Database;
using platform::Recordset;
using platform::Status;
using platform::Value;
using ::testing::HasSubstr;
using testing::AddRow;

class IndexSchemaTest : public ::testing::Test {
 protected:
  // Sets the path only. CreateIndexDatabase refuses a file that already exists, so a test must
  // create the database itself, once.
  void SetUp() override { file_ = folder_.File(schema::kDatabaseFileName); }

  testing::TempFolder folder_{"index-schema"};
  std::string file_;
};

TEST_F(IndexSchemaTest, CreatesFourEmptyTablesWithTheirFieldsAndIndexes) {
  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(file_, &db).ok());

  // Field and index names are literals while the table names come from the schema constants, so a
  // changed field constant fails here.
  struct Expected {
    const char* table;
    std::vector<const char*> fields;
    std::vector<const char*> indexes;
  };
  const Expected tables[] = {
      {schema::kIndexTable, {"woord", "bestand", "woordID"}, {"woord", "bestand"}},
      {schema::kVerbodenTable, {"noway"}, {"noway"}},
      {schema::kHtmlcodeTable, {"html"}, {"html"}},
      {schema::kInhoudTable, {"bestand", "grootte"}, {"bestand"}},
  };
  for (const Expected& expected : tables) {
    std::unique_ptr<Recordset> rs;
    ASSERT_TRUE(db->OpenTable(expected.table, &rs).ok()) << expected.table;
    EXPECT_TRUE(rs->AtEnd()) << expected.table;
    std::vector<std::string> fields;
    // Names are collected in position order, so a missing, extra or moved field fails the
    // comparison. The index loop below is looser: it would not notice an additional index.
    for (int i = 0; i < rs->FieldCount(); ++i) fields.push_back(rs->FieldName(i));
    EXPECT_EQ(fields, std::vector<std::string>(expected.fields.begin(), expected.fields.end()));
    for (const char* index : expected.indexes) {
      EXPECT_TRUE(rs->SetIndex(index).ok()) << expected.table << "." << index;
    }
  }
}

TEST_F(IndexSchemaTest, FieldsHaveTheirTypesAndTheWordIndexIgnoresCase) {
  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(file_, &db).ok());

  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db->OpenTable(schema::kIndexTable, &index).ok());
  // woordID goes in as the text "12"; the integer read back below shows that the column's type
  // converts it.
  ASSERT_TRUE(AddRow(*index, {{"woord", std::string("word")},
                              {"bestand", std::string("/site/a.htm")},
                              {"woordID", std::string("12")}})
                  .ok());
  ASSERT_TRUE(index->SetIndex(schema::kWoord).ok());
  // The row holds "word", so finding it with "Word" needs an index that ignores case.
  ASSERT_TRUE(index->Seek("Word").ok());
  ASSERT_FALSE(index->NoMatch());
  EXPECT_EQ(index->Field("woord"), Value(std::string("word")));
  EXPECT_EQ(index->Field("woordID"), Value(std::int64_t{12}));  // a long field

  // grootte is text: a size keeps its written form.
  std::unique_ptr<Recordset> sizes;
  ASSERT_TRUE(db->OpenTable(schema::kInhoudTable, &sizes).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/site/a.htm")},
                              {"grootte", std::string("0010")}})
                  .ok());
  ASSERT_TRUE(sizes->MoveFirst().ok());
  EXPECT_EQ(sizes->Field("grootte"), Value(std::string("0010")));
}

TEST_F(IndexSchemaTest, IgnoreListTakesDuplicatesAndDocumentSizesDoNot) {
  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(file_, &db).ok());

  std::unique_ptr<Recordset> ignored;
  ASSERT_TRUE(db->OpenTable(schema::kVerbodenTable, &ignored).ok());
  // The index on noway is created without the unique flag, so the same word is accepted twice.
  EXPECT_TRUE(AddRow(*ignored, {{"noway", std::string("nbsp")}}).ok());
  EXPECT_TRUE(AddRow(*ignored, {{"noway", std::string("nbsp")}}).ok());

  std::unique_ptr<Recordset> sizes;
  ASSERT_TRUE(db->OpenTable(schema::kInhoudTable, &sizes).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/a.htm")}, {"grootte", std::string("1")}}).ok());
  // The unique index on bestand rejects the second "/a.htm" even though its grootte differs.
  EXPECT_EQ(AddRow(*sizes, {{"bestand", std::string("/a.htm")}, {"grootte", std::string("2")}})
                .number(),
            platform::kDuplicateKey);
  // Two documents whose names differ only by case are two documents.
  EXPECT_TRUE(AddRow(*sizes, {{"bestand", std::string("/A.htm")}, {"grootte", std::string("3")}}).ok());
  long count = 0;
  ASSERT_TRUE(sizes->RecordCount(&count).ok());
  // Three additions were tried; the rejected one left no row, so "/a.htm" and "/A.htm" remain.
  EXPECT_EQ(count, 2);
}

TEST_F(IndexSchemaTest, FailedCreationLeavesNoHalfMadeFile) {
  const Status missing_folder = CreateIndexDatabase(folder_.File("missing/Quorvel.mdb"));
  EXPECT_FALSE(missing_folder.ok());
  // Creation runs under the real name plus ".creating", so a message naming that temporary file
  // still contains the requested path.
  EXPECT_THAT(missing_folder.description(), HasSubstr("missing/Quorvel.mdb"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "missing"));

  // A regular file where the folder must be: nothing is made.
  folder_.Write("blocked", "x");
  const std::string blocked_file = folder_.File("blocked/Quorvel.mdb");
  const Status blocked = CreateIndexDatabase(blocked_file);
  EXPECT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.description(), HasSubstr(blocked_file));
  EXPECT_FALSE(std::filesystem::exists(blocked_file));
}

// The file is made under a name of its own first; a failure names the
// folder and the file as the administrator knows them.
TEST_F(IndexSchemaTest, FailureNamesTheFolderAndNotTheFileBeingBuilt) {
  const std::string in_missing = folder_.File("missing/Quorvel.mdb");
  const Status missing = CreateIndexDatabase(in_missing);
  EXPECT_EQ(missing.number(), platform::kPathNotFound);
  EXPECT_EQ(missing.description(), "create " + in_missing + ": the folder " +
                                       folder_.File("missing") + "/ does not exist");

  folder_.Write("file", "x");
  const Status not_a_folder = CreateIndexDatabase(folder_.File("file/Quorvel.mdb"));
  EXPECT_THAT(not_a_folder.description(), HasSubstr(folder_.File("file") + "/ is not a folder"));
  for (const Status& status : {missing, not_a_folder}) {
    EXPECT_THAT(status.description(), ::testing::Not(HasSubstr(".creating")));
  }
}

// Faults a healthy disk and root's rights never show: a folder on a
// read-only file system, and a file that cannot be linked into place.
TEST_F(IndexSchemaTest, CheckAndLinkFailuresNameTheFileAndLeaveNoIndex) {
  testing::FaultyFileSystem read_only;
  read_only.FailMeasuresFrom(3, EROFS);  // the file, the folder, then may it be written
  const Status refused = CreateIndexDatabase(file_, read_only);
  EXPECT_EQ(refused.number(), platform::kPermissionDenied);
  EXPECT_EQ(refused.description(), "create " + file_ + " in the folder " +
                                        folder_.path().string() + "/: Read-only file system");
  EXPECT_EQ(read_only.measures(), 3);
  EXPECT_FALSE(std::filesystem::exists(file_));

  testing::FaultyFileSystem full;
  // Four removals of what a killed creation left, three of stale log files,
  // then the link.
  full.FailWritesFrom(8, ENOSPC);
  const Status unlinked = CreateIndexDatabase(file_, full);
  EXPECT_EQ(unlinked.number(), platform::kDiskFull);
  EXPECT_EQ(unlinked.description(), "create " + file_ + ": No space left on device");
  EXPECT_FALSE(std::filesystem::exists(file_));

  // The next creation clears away the file that could not be removed.
  ASSERT_TRUE(CreateIndexDatabase(file_).ok());
  EXPECT_FALSE(std::filesystem::exists(file_ + ".creating"));
}

}  // namespace
}  // namespace quorvel
