// A first run into an empty server store loads in bulk: the pairs by word
// are dropped while the documents go in and built once at the end of the
// reading. Here the real program is killed in the middle of such a load on
// a PostgreSQL cluster the test starts (a test that cannot start it fails).
// While it runs, searches must find whole documents without the index;
// after the kill the next writer's open must build it again, and the next
// run must complete the index with the index in place.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pg/testing/test_cluster.h"
#include "platform/store_factory.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

class ServerBulkLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::Status started = TestCluster::Start(&cluster_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }

  // The store's indexes of the pairs by word, as the superuser counts them.
  std::string PairsByWord(const std::string& database) {
    std::string count;
    const platform::Status asked = cluster_->AdminValue(
        database, "SELECT count(*) FROM pg_indexes WHERE tablename = 'pairs' AND indexname = 'pairs.word'",
        &count);
    EXPECT_TRUE(asked.ok()) << asked.ToString();
    return count;
  }

  // The uninterrupted first run of `site` into a database of its own.
  void RunReference(const fs::path& root, const fs::path& site, IndexContent* reference) {
    ASSERT_TRUE(cluster_->CreateDatabase("reference").ok());
    RunFolder folder(root / "reference", cluster_->Address(kIndexerRole, "reference"));
    folder.WriteOptions(site);
    std::string log;
    ASSERT_TRUE(RunToTheEnd(folder, "reference", &log)) << log;
    EXPECT_EQ(PairsByWord("reference"), "1");  // the load built it at its end
    ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), reference).ok());
    ASSERT_GT(reference->sizes.size(), 800u);
  }

  std::unique_ptr<TestCluster> cluster_;
};

TEST_F(ServerBulkLoadTest, KilledInTheMiddleLeavesAStoreTheNextOpenIndexesAgain) {
  TempFolder root("server-bulk");
  const fs::path site = root.path() / "site";
  // Large enough that the reading lasts well past the first documents.
  GenerateSite(site, 23, 900, 80);

  IndexContent reference;
  ASSERT_NO_FATAL_FAILURE(RunReference(root.path(), site, &reference));
  std::string log;
  WordsByDocument expected = WordsOf(reference);

  ASSERT_TRUE(cluster_->CreateDatabase("run").ok());
  RunFolder run(root.path() / "run", cluster_->Address(kIndexerRole, "run"));
  run.WriteOptions(site);
  const std::string address = run.DatabaseFile();
  QuorvelProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(run, run.root() / "killed.log", &error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (DocumentCount(address).value_or(0) < 20 && std::chrono::steady_clock::now() < deadline &&
         !process.HasExited(&status)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // A search meanwhile, as the web search makes it, reads the pairs without
  // their index and finds whole documents only; a writer's open leaves the
  // dropped index to the load.
  WordsByDocument during;
  {
    std::unique_ptr<platform::IndexStore> web;
    ASSERT_TRUE(platform::OpenIndexStore(cluster_->Address(kWebRole, "run"), &web,
                                         platform::OpenMode::kReadOnly)
                    .ok());
    ASSERT_TRUE(SearchAll(*web, &during).ok());
    std::unique_ptr<platform::IndexStore> writer;
    ASSERT_TRUE(platform::OpenIndexStore(address, &writer).ok());
  }
  const std::string dropped = PairsByWord("run");
  ASSERT_TRUE(process.Kill()) << "the run ended before it was killed";
  ASSERT_EQ(dropped, "0") << "the bulk load had not dropped the index, or had ended: make the site larger";
  EXPECT_EQ(PairsByWord("run"), "0");  // the killed load never built it
  EXPECT_GE(during.size(), 20u);
  for (const auto& [bestand, words] : during) {
    const auto want = expected.find(bestand);
    ASSERT_NE(want, expected.end()) << bestand;
    EXPECT_EQ(words, want->second) << bestand << ": not a whole document";
  }

  // The next writer's open builds the index again; the store holds whole
  // documents only, and searches find them all.
  {
    std::unique_ptr<platform::IndexStore> writer;
    ASSERT_TRUE(platform::OpenIndexStore(address, &writer).ok());
    EXPECT_EQ(PairsByWord("run"), "1");
    WordsByDocument after;
    ASSERT_TRUE(SearchAll(*writer, &after).ok());
    EXPECT_GE(after.size(), during.size());
    for (const auto& [bestand, words] : after) EXPECT_EQ(words, expected[bestand]) << bestand;
  }
  IndexContent after_kill;
  ASSERT_TRUE(ReadIndexContent(address, &after_kill).ok());
  EXPECT_THAT(IndexFaults(after_kill, reference, false), IsEmpty());

  // The next run reads the rest into the live index and completes the store.
  ASSERT_TRUE(RunToTheEnd(run, "complete", &log)) << log;
  IndexContent complete;
  ASSERT_TRUE(ReadIndexContent(address, &complete).ok());
  EXPECT_THAT(IndexFaults(complete, reference, true), IsEmpty());
  EXPECT_EQ(complete.pairs, reference.pairs);
  EXPECT_EQ(PairsByWord("run"), "1");
}

// A rebuild (table -1) of an empty store drops the index before its
// replacement begins: killed in the middle, the store is as it was (empty)
// and searches answer; the next writer's open builds the index, and the
// next rebuild completes the store.
TEST_F(ServerBulkLoadTest, AKilledRebuildOfAnEmptyStoreLeavesItAsItWasAndTheNextOpenIndexesAgain) {
  TempFolder root("server-rebuild");
  const fs::path site = root.path() / "site";
  GenerateSite(site, 23, 900, 80);
  IndexContent reference;
  ASSERT_NO_FATAL_FAILURE(RunReference(root.path(), site, &reference));

  ASSERT_TRUE(cluster_->CreateDatabase("rebuild").ok());
  RunFolder run(root.path() / "rebuild", cluster_->Address(kIndexerRole, "rebuild"));
  run.WriteOptions(site, {{"table", "-1"}});
  QuorvelProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(run, run.root() / "killed.log", &error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  // The index goes once the store exists; the reading goes on for seconds.
  const auto dropped_from_pairs = [&]() {
    std::string count;
    return cluster_
               ->AdminValue("rebuild",
                            "SELECT count(*) FROM pg_tables WHERE tablename = 'pairs' AND NOT EXISTS "
                            "(SELECT 1 FROM pg_indexes WHERE indexname = 'pairs.word')",
                            &count)
               .ok() &&
           count == "1";
  };
  while (!dropped_from_pairs() && std::chrono::steady_clock::now() < deadline && !process.HasExited(&status)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  WordsByDocument during;
  {
    std::unique_ptr<platform::IndexStore> web;
    ASSERT_TRUE(platform::OpenIndexStore(cluster_->Address(kWebRole, "rebuild"), &web,
                                         platform::OpenMode::kReadOnly)
                    .ok());
    ASSERT_TRUE(SearchAll(*web, &during).ok());
  }
  const std::string dropped = PairsByWord("rebuild");
  ASSERT_TRUE(process.Kill()) << "the run ended before it was killed";
  ASSERT_EQ(dropped, "0") << "the rebuild had not dropped the index, or had ended: make the site larger";
  EXPECT_THAT(during, IsEmpty());  // the replacement is seen whole or not at all
  EXPECT_EQ(PairsByWord("rebuild"), "0");

  {
    std::unique_ptr<platform::IndexStore> writer;
    ASSERT_TRUE(platform::OpenIndexStore(run.DatabaseFile(), &writer).ok());
    EXPECT_EQ(PairsByWord("rebuild"), "1");
  }
  std::string log;
  ASSERT_TRUE(RunToTheEnd(run, "complete", &log)) << log;
  IndexContent complete;
  ASSERT_TRUE(ReadIndexContent(run.DatabaseFile(), &complete).ok());
  EXPECT_THAT(IndexFaults(complete, reference, true), IsEmpty());
  EXPECT_EQ(complete.pairs, reference.pairs);
  EXPECT_EQ(PairsByWord("rebuild"), "1");
}

}  // namespace
}  // namespace quorvel::testing
