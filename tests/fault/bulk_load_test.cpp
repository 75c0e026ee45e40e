// A run that fills an empty index writes it as a bulk load: the word index
// and the vocabulary are dropped while the documents go in and built at the
// end of the reading. Here the real program is killed in the middle of such
// a load. While it runs, other connections must leave the file as the load
// has it and still find whole documents; after the kill the next open must
// build what was deferred, and the next run must complete the index.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

TEST(BulkLoadFaultTest, KilledInTheMiddleLeavesAFileTheNextOpenBuildsAgain) {
  TempFolder root("bulk");
  const fs::path site = root.path() / "site";
  // Large enough that the reading lasts well past the first documents.
  GenerateSite(site, 23, 900, 80);

  RunFolder reference_folder(root.path() / "reference");
  reference_folder.WriteOptions(site);
  std::string log;
  ASSERT_TRUE(RunToTheEnd(reference_folder, "reference", &log)) << log;
  IndexContent reference;
  ASSERT_TRUE(ReadIndexContent(reference_folder.DatabaseFile(), &reference).ok());
  ASSERT_GT(reference.sizes.size(), 800u);

  RunFolder run(root.path() / "run");
  run.WriteOptions(site);
  const std::string database_file = run.DatabaseFile();
  const std::string lock_file = database_file + "-bulk";
  QuorvelProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(run, run.root() / "killed.log", &error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (DocumentCount(database_file).value_or(0) < 20 &&
         std::chrono::steady_clock::now() < deadline && !process.HasExited(&status)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // A search meanwhile walks the rows and finds whole documents only; its
  // open leaves the deferred indexes to the load.
  WordsByDocument during;
  {
    std::unique_ptr<platform::Database> db;
    ASSERT_TRUE(platform::Database::Open(database_file, &db).ok());
    EXPECT_FALSE(db->HasWordCounts());
    std::unique_ptr<platform::Recordset> index;
    ASSERT_TRUE(db->OpenTable("index", &index).ok());
    EXPECT_EQ(index->SetIndex("woord").number(), platform::kIndexNotFound);
    ASSERT_TRUE(SearchAll(*db, &during).ok());
  }
  const bool loading = fs::exists(lock_file);
  ASSERT_TRUE(process.Kill()) << "the run ended before it was killed";
  ASSERT_TRUE(loading) << "the bulk load had ended before the kill: make the site larger";
  EXPECT_TRUE(fs::exists(lock_file));  // the killed load never removed it
  const WordsByDocument expected = WordsOf(reference);
  EXPECT_GE(during.size(), 20u);
  for (const auto& [bestand, words] : during) {
    const auto want = expected.find(bestand);
    ASSERT_NE(want, expected.end()) << bestand;
    EXPECT_EQ(words, want->second) << bestand << ": not a whole document";
  }

  // The next open builds the word index and the vocabulary; the file holds
  // whole documents only, and both ways of searching agree.
  {
    std::unique_ptr<platform::Database> db;
    ASSERT_TRUE(platform::Database::Open(database_file, &db).ok());
    EXPECT_FALSE(fs::exists(lock_file));
    EXPECT_TRUE(db->HasWordCounts());
    std::unique_ptr<platform::Recordset> index;
    ASSERT_TRUE(db->OpenTable("index", &index).ok());
    EXPECT_TRUE(index->SetIndex("woord").ok());
    WordsByDocument with, without;
    ASSERT_TRUE(SearchAll(*db, &with).ok());
    db->UseWordCounts(false);
    ASSERT_TRUE(SearchAll(*db, &without).ok());
    EXPECT_EQ(with, without);
    EXPECT_GE(with.size(), during.size());
  }
  IndexContent after_kill;
  ASSERT_TRUE(ReadIndexContent(database_file, &after_kill).ok());
  EXPECT_THAT(IndexFaults(after_kill, reference, false), IsEmpty());

  // The next run reads the rest into the live indexes and completes the index.
  ASSERT_TRUE(RunToTheEnd(run, "complete", &log)) << log;
  IndexContent complete;
  ASSERT_TRUE(ReadIndexContent(database_file, &complete).ok());
  EXPECT_THAT(IndexFaults(complete, reference, true), IsEmpty());
  EXPECT_EQ(complete.pairs, reference.pairs);
  EXPECT_FALSE(fs::exists(lock_file));
}

}  // namespace
}  // namespace quorvel::testing
