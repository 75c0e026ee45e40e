// A streaming hot standby beside the primary: searches served from it see
// what the indexer committed on the primary once it is replayed, and only
// whole documents; a writer named by several hosts reaches the primary.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure_numbers.h"
#include "platform/pg/server_store.h"
#include "platform/pg/testing/server_fixture.h"

namespace quorvel::platform::pg {
namespace {

using quorvel::testing::kIndexerRole;
using quorvel::testing::kWebRole;
using quorvel::testing::TestCluster;
using ::testing::Each;
using ::testing::ElementsAre;

// ASSERT_TRUE returns from the enclosing function, so this works only in functions returning void.
// The expression is evaluated once.
#define ASSERT_OK(expression)                            \
  do {                                                   \
    const ::quorvel::platform::Status s_ = (expression); \
    ASSERT_TRUE(s_.ok()) << s_.ToString();               \
  } while (0)

// Has to be a multiple of kWordsPerCall, as the writing loop adds whole calls: 30 words are three
// calls of 10, and a document seen in part would count 10 or 20.
constexpr int kWordsPerDocument = 30;
// Written in parts, as the indexer writes a long document.
constexpr int kWordsPerCall = 10;

class StandbyTest : public quorvel::testing::ServerStoreTest {
 protected:
  // Hides the base's function, so it has to call it: the standby is copied from the running
  // primary. A failed ASSERT in the base returns only from the base, hence the check of cluster_
  // here.
  static void SetUpTestSuite() {
    ServerStoreTest::SetUpTestSuite();
    ASSERT_NE(cluster_, nullptr);
    const Status started = cluster_->StartStandby(&standby_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }
  // The standby goes first. Its watchdog was forked later and holds a copy of the write end of the
  // primary's pipe, so the primary's destructor would otherwise wait for its own watchdog as long
  // as the standby's lived.
  static void TearDownTestSuite() {
    standby_.reset();
    ServerStoreTest::TearDownTestSuite();
  }

  void SetUp() override {
    ServerStoreTest::SetUp();
    ASSERT_NE(standby_, nullptr) << "the standby did not start";
  }

  // The standby listed first, the primary second.
  std::string BothHosts(std::string_view role, std::string_view attributes) const {
    // libpq pairs hosts and ports by position: host=/a,/b with port=5001,5002 tries /a on 5001 and
    // then /b on 5002.
    return "postgresql:///" + database_ + "?host=" + standby_->folder().string() + "," +
           cluster_->folder().string() + "&port=" + std::to_string(standby_->port()) + "," +
           std::to_string(cluster_->port()) + "&user=" + std::string(role) +
           "&target_session_attrs=" + std::string(attributes);
  }

  static inline std::unique_ptr<TestCluster> standby_;
};

// The number of pairs of each document that a store opened now for
// reading on `address` sees.
std::vector<std::string> PairsPerDocument(const std::string& address) {
  std::unique_ptr<ServerStore> reader;
  const Status opened = ServerStore::Open(address, &reader, OpenMode::kReadOnly);
  EXPECT_TRUE(opened.ok()) << opened.ToString();
  if (!opened.ok()) return {};
  std::unique_ptr<Recordset> rows;
  // A document without pairs forms no group, so an empty index gives an empty list; three
  // documents of two words give "2", "2", "2".
  const Status read =
      reader->OpenRecordset("SELECT Count(*) FROM index GROUP BY bestand", RecordsetType::kSnapshot, {}, &rows);
  EXPECT_TRUE(read.ok()) << read.ToString();
  return read.ok() ? Column(*rows) : std::vector<std::string>{};
}

TEST_F(StandbyTest, SearchesOnTheStandbySeeWholeDocumentsWhileThePrimaryIsWritten) {
  auto writer = CreateIndex();
  ASSERT_NE(writer, nullptr);
  // The database and its tables reach the standby by replay as well, so a search before this could
  // find neither.
  ASSERT_OK(cluster_->WaitForReplay(*standby_));
  const std::string on_standby = standby_->Address(kWebRole, database_);
  EXPECT_THAT(PairsPerDocument(on_standby), ElementsAre());

  constexpr int kDocuments = 150;
  std::atomic<bool> done{false};
  // Not atomic: the indexer thread alone uses it until join, and the test reads it only
  // afterwards.
  Status written;
  std::thread indexer([&]() {
    for (int d = 0; d < kDocuments && written.ok(); ++d) {
      const std::string bestand = "/site/page" + std::to_string(d) + ".htm";
      // The three calls for a document share one transaction, so its 30 words become visible
      // together at the commit.
      written = writer->BeginTrans();
      if (written.ok()) written = writer->DeleteIndexDocument(bestand, /*keep_time=*/true);
      for (int first = 0; written.ok() && first < kWordsPerDocument; first += kWordsPerCall) {
        std::vector<std::string> words;
        for (int k = first; k < first + kWordsPerCall; ++k) words.push_back("deel" + std::to_string(k));
        written = writer->AddIndexPairs(bestand, words);
      }
      if (written.ok()) written = writer->RecordDocumentTime(bestand, d);
      if (written.ok()) written = writer->CommitTrans();
    }
    done = true;
  });
  std::size_t seen = 0;
  int searches = 0;
  // Runs at least once, even if the indexer is done first. Only EXPECT checks are used up to the
  // join: an ASSERT would return with the thread still joinable, and its destructor would end the
  // program.
  while (!done || searches == 0) {
    const std::vector<std::string> counts = PairsPerDocument(on_standby);
    EXPECT_THAT(counts, Each(std::to_string(kWordsPerDocument))) << "a document seen in part";
    // Replay goes forward only.
    EXPECT_GE(counts.size(), seen);
    seen = counts.size();
    ++searches;
  }
  indexer.join();
  ASSERT_OK(written);

  ASSERT_OK(cluster_->WaitForReplay(*standby_));
  const std::vector<std::string> counts = PairsPerDocument(on_standby);
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(kDocuments));
  EXPECT_THAT(counts, Each(std::to_string(kWordsPerDocument)));
  std::unique_ptr<ServerStore> reader;
  ASSERT_OK(ServerStore::Open(on_standby, &reader, OpenMode::kReadOnly));
  std::unique_ptr<platform::Crosstab> found;
  ASSERT_OK(reader->OpenCrosstab(SearchQuery("woord LIKE 'deel2?'"), &found));
  std::size_t documents = 0;
  while (!found->AtEnd()) {
    // The pattern takes exactly one character after "deel2", so deel20 to deel29 match: ten of
    // each document's 30 words.
    EXPECT_EQ(found->RowValues().size(), 10u) << found->RowHeading();
    ++documents;
    ASSERT_OK(found->MoveNext());
  }
  EXPECT_EQ(documents, static_cast<std::size_t>(kDocuments));
  // The standby takes no write, not even from the indexer's role.
  std::unique_ptr<ServerStore> on_replica;
  ASSERT_OK(ServerStore::Open(standby_->Address(kIndexerRole, database_), &on_replica));
  EXPECT_EQ(on_replica->AddIndexPairs("/site/x.htm", {"een"}).number(), kEngineReadOnly);
}

TEST_F(StandbyTest, AWriterNamedByBothHostsReachesThePrimary) {
  // The store is closed again at the end of this statement; the schema it made stays in the
  // database.
  ASSERT_NE(CreateIndex(), nullptr);
  ASSERT_OK(cluster_->WaitForReplay(*standby_));
  // Without the attribute the first host that answers is taken: the
  // standby, which refuses the write.
  std::unique_ptr<ServerStore> any;
  ASSERT_OK(ServerStore::Open(BothHosts(kIndexerRole, "any"), &any));
  EXPECT_EQ(any->AddIndexPairs("/site/a.htm", {"een"}).number(), kEngineReadOnly);

  // Three new connections, each with a document of two words. The refused write above left
  // nothing, so the counts below are three and not four.
  for (int run = 0; run < 3; ++run) {
    std::unique_ptr<ServerStore> writer;
    ASSERT_OK(ServerStore::Open(BothHosts(kIndexerRole, "read-write"), &writer));
    ASSERT_OK(writer->BeginTrans());
    ASSERT_OK(writer->AddIndexPairs("/site/" + std::to_string(run) + ".htm", {"een", "twee"}));
    ASSERT_OK(writer->CommitTrans());
  }
  EXPECT_THAT(PairsPerDocument(IndexerAddress()), ElementsAre("2", "2", "2"));
  // Readers named by both hosts may take the standby.
  ASSERT_OK(cluster_->WaitForReplay(*standby_));
  EXPECT_THAT(PairsPerDocument(BothHosts(kWebRole, "prefer-standby")), ElementsAre("2", "2", "2"));
}

}  // namespace
}  // namespace quorvel::platform::pg
