#include "common/index_copy.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/document_titles.h"
#include "common/index_schema.h"
#include "platform/failure_numbers.h"
#include "platform/store_factory.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/store_rows.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using platform::IndexStore;
using platform::Status;
using ::testing::HasSubstr;
using ::testing::Not;
using Rows = std::vector<std::vector<std::string>>;

struct TableFields {
  const char* table;
  std::vector<std::string> fields;
};

const std::vector<TableFields>& CopiedTables() {
  static const std::vector<TableFields> kTables = {
      {"index", {"woord", "bestand", "woordID"}},
      {"inhoud", {"bestand", "grootte"}},
      {"verbodenwoord", {"noway"}},
      {"htmlcode", {"html"}},
  };
  return kTables;
}

std::unique_ptr<IndexStore> Open(const std::string& name) {
  std::unique_ptr<IndexStore> store;
  const Status status = platform::OpenIndexStore(name, &store);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return store;
}

Rows RowsOf(IndexStore& store, const TableFields& table) {
  Rows rows;
  const Status status = testing::StoreRows(store, table.table, table.fields, &rows);
  EXPECT_TRUE(status.ok()) << table.table << ": " << status.ToString();
  return rows;
}

// An index with a row of every kind a store keeps: the writer's pairs, a
// pair added after another document's (it stays with its own), a row with
// a woordID, one without a document, ignored words twice, htmlcode, times,
// and the titles of the result pages.
void FillSource(const std::string& name, bool unicode) {
  ASSERT_TRUE(CreateIndexDatabase(name).ok());
  std::unique_ptr<IndexStore> store = Open(name);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->BeginTrans().ok());
  if (unicode) {
    ASSERT_TRUE(store->RecordLetterRule(platform::LetterRule::kUnicode).ok());
  }
  ASSERT_TRUE(store->AddIndexPairs("/site/b.htm", {"Zoek", "index", "zoek"}).ok());
  ASSERT_TRUE(store->AddIndexPairs("/site/a.htm", {"alpha", "Caf\xc3\xa9"}).ok());
  ASSERT_TRUE(store->Execute("INSERT INTO [index] (woord, bestand, woordID) VALUES ('tagged', "
                             "'/site/a.htm', 7)")
                  .ok());
  ASSERT_TRUE(store->Execute("INSERT INTO [index] (woord, bestand) VALUES ('loose', NULL)").ok());
  ASSERT_TRUE(store->AddIndexPairs("/site/b.htm", {"later"}).ok());
  for (const char* sql : {"INSERT INTO inhoud (bestand, grootte) VALUES ('/site/b.htm', '120')",
                          "INSERT INTO inhoud (bestand, grootte) VALUES ('/site/a.htm', '64')",
                          "INSERT INTO verbodenwoord (noway) VALUES ('the')",
                          "INSERT INTO verbodenwoord (noway) VALUES ('the')",
                          "INSERT INTO verbodenwoord (noway) VALUES ('And')",
                          "INSERT INTO htmlcode (html) VALUES ('<b>')"}) {
    ASSERT_TRUE(store->Execute(sql).ok()) << sql;
  }
  ASSERT_TRUE(store->RecordDocumentTime("/site/b.htm", 1700000000123456789).ok());
  ASSERT_TRUE(store->RecordDocumentTime("/site/gone.htm", 5).ok());
  ASSERT_TRUE(CreateTitlesTable(*store).ok());
  ASSERT_TRUE(store->Execute("INSERT INTO titles (bestand, title, grootte) VALUES ('/site/b.htm', "
                             "'B''s page', '120')")
                  .ok());
  ASSERT_TRUE(store->CommitTrans().ok());
  ASSERT_TRUE(store->Close().ok());
}

class IndexCopyTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_{"index-copy"};
  std::string source_ = folder_.File("from/Quorvel.mdb");
  std::string target_ = folder_.File("to/Quorvel.mdb");

  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "from");
    std::filesystem::create_directories(folder_.path() / "to");
  }
};

TEST_F(IndexCopyTest, EveryRowOfEveryTableArrivesInItsOrder) {
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "letters unicode" : "letters a to z");
    std::filesystem::remove_all(folder_.path() / "from");
    std::filesystem::remove_all(folder_.path() / "to");
    SetUp();
    FillSource(source_, unicode);
    IndexCopyReport report;
    const Status copied = CopyIndex(source_, target_, &report);
    ASSERT_TRUE(copied.ok()) << copied.ToString();
    EXPECT_EQ(report.index_rows, 8);
    EXPECT_EQ(report.inhoud_rows, 2);
    EXPECT_EQ(report.verbodenwoord_rows, 3);
    EXPECT_EQ(report.htmlcode_rows, 1);
    EXPECT_EQ(report.titles_rows, 1);
    EXPECT_EQ(report.document_times, 2);

    std::unique_ptr<IndexStore> source = Open(source_);
    std::unique_ptr<IndexStore> target = Open(target_);
    ASSERT_NE(target, nullptr);
    for (const TableFields& table : CopiedTables()) {
      EXPECT_EQ(RowsOf(*target, table), RowsOf(*source, table)) << table.table;
    }
    const TableFields titles = {"titles", {"bestand", "title", "grootte"}};
    EXPECT_EQ(RowsOf(*target, titles), RowsOf(*source, titles));
    // Each document's pairs in the order they were added (a row without a
    // document lies before them all).
    std::vector<std::string> words;
    for (const std::vector<std::string>& row : RowsOf(*target, CopiedTables()[0])) {
      words.push_back(row[0]);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"loose", "Zoek", "index", "zoek", "later", "alpha",
                                               "Caf\xc3\xa9", "tagged"}));
    std::unordered_map<std::string, std::int64_t> source_times, target_times;
    bool kept = false;
    ASSERT_TRUE(source->DocumentTimes(&source_times, &kept).ok());
    ASSERT_TRUE(target->DocumentTimes(&target_times, &kept).ok());
    EXPECT_TRUE(kept);
    EXPECT_EQ(target_times, source_times);
    EXPECT_EQ(target->letters(), source->letters());
    // What the target derives it made itself.
    EXPECT_TRUE(target->HasWordCounts());
  }
}

TEST_F(IndexCopyTest, AnIndexOfManyRowsIsReadInPartsWithoutLosingOrRepeatingOne) {
  ASSERT_TRUE(CreateIndexDatabase(source_).ok());
  {
    std::unique_ptr<IndexStore> store = Open(source_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->BeginTrans().ok());
    // More rows than one part holds, twice over, and parts that end inside
    // a document.
    for (const char* bestand : {"/site/one.htm", "/site/two.htm", "/site/three.htm"}) {
      std::vector<std::string> words;
      for (int i = 0; i < 41000; ++i) words.push_back("w" + std::to_string(i));
      ASSERT_TRUE(store->AddIndexPairs(bestand, words).ok());
    }
    ASSERT_TRUE(store->CommitTrans().ok());
  }
  IndexCopyReport report;
  ASSERT_TRUE(CopyIndex(source_, target_, &report).ok());
  EXPECT_EQ(report.index_rows, 123000);
  std::unique_ptr<IndexStore> source = Open(source_);
  std::unique_ptr<IndexStore> target = Open(target_);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(RowsOf(*target, CopiedTables()[0]), RowsOf(*source, CopiedTables()[0]));
}

TEST_F(IndexCopyTest, AnIndexWithoutTitlesGetsNone) {
  ASSERT_TRUE(CreateIndexDatabase(source_).ok());
  IndexCopyReport report;
  ASSERT_TRUE(CopyIndex(source_, target_, &report).ok());
  std::unique_ptr<IndexStore> target = Open(target_);
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(HasTitlesTable(*target));
  EXPECT_EQ(report.index_rows, 0);
}

TEST_F(IndexCopyTest, RefusalsChangeNothingAndNameTheirCause) {
  FillSource(source_, false);
  IndexCopyReport report;

  // A target that exists is left as it was.
  folder_.Write("to/Quorvel.mdb", "keep me");
  Status status = CopyIndex(source_, target_, &report);
  EXPECT_EQ(status.number(), platform::kDatabaseExists) << status.ToString();
  EXPECT_EQ(testing::Slurp(target_), "keep me");
  std::filesystem::remove(target_);

  // A source that is not there makes nothing.
  status = CopyIndex(folder_.File("nowhere/Quorvel.mdb"), target_, &report);
  EXPECT_EQ(status.number(), platform::kCouldNotFindFile) << status.ToString();
  EXPECT_THAT(status.description(), HasSubstr("nowhere/Quorvel.mdb"));
  EXPECT_FALSE(std::filesystem::exists(target_));

  // A password in either address is refused before anything connects, and
  // never repeated.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                     "postgresql://indexer:s3cret@127.0.0.1:1/quorvel", target_},
                                 {source_, "postgresql://127.0.0.1:1/quorvel?password=s3cret"},
                                 {source_, "host=127.0.0.1 port=1 password=s3cret"}}) {
    status = CopyIndex(from, to, &report);
    EXPECT_EQ(status.number(), platform::kPasswordInAddress) << from << " -> " << to;
    EXPECT_THAT(status.description(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(status.description(), HasSubstr("password file"));
  }
  EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(IndexCopyTest, ACopyThatFailsAtTheEndLeavesNoTarget) {
  FillSource(source_, false);
  // Everything is written; putting the file in place fails.
  testing::FaultyFileSystem files;
  files.FailWritesFrom(1);
  IndexCopyReport report;
  const Status status = CopyIndex(source_, target_, &report, files);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(std::filesystem::exists(target_));
  // And the next copy succeeds, and clears what the failed one could not.
  EXPECT_TRUE(CopyIndex(source_, target_, &report).ok());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "to")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Quorvel.mdb"});
}

TEST(CopyStoreNameTest, AFolderNamesItsIndexFileAndAnAddressStands) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/quorvel/index/", "/srv/quorvel/index/Quorvel.mdb"},
      {"/srv/quorvel/index", "/srv/quorvel/index/Quorvel.mdb"},
      {"/srv/quorvel/index/Quorvel.mdb", "/srv/quorvel/index/Quorvel.mdb"},
      {"Quorvel.mdb", "Quorvel.mdb"},
      {"db", "db/Quorvel.mdb"},
      // A name that only ends like the file is a folder.
      {"/srv/oldQuorvel.mdb", "/srv/oldQuorvel.mdb/Quorvel.mdb"},
      {"postgresql://db.example/quorvel?user=quorvel_indexer",
       "postgresql://db.example/quorvel?user=quorvel_indexer"},
      {"service=quorvel", "service=quorvel"},
  };
  for (const auto& [argument, name] : cases) {
    EXPECT_EQ(CopyStoreName(argument), name) << argument;
  }
}

}  // namespace
}  // namespace quorvel
