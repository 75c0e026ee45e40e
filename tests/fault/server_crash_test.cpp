// Crash safety of the indexing run on a server store: the kills of the
// crash tests, aimed the same way, on databases of a PostgreSQL cluster the
// test starts (a test that cannot start it fails). Every document in the
// index must be whole after every kill (its pairs those its inhoud row
// stands for, as an uninterrupted run stores them), and the next run must
// complete the index.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/pg/testing/test_cluster.h"
#include "tests/fault/crash_kills.h"

namespace quorvel::testing {
namespace {

// A cluster of the test's own; each run folder gets a database of its own
// on it.
class ServerCrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::Status started = TestCluster::Start(&cluster_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }

  DatabaseFor Databases() {
    return [this](const std::string& name) {
      const std::string database = "crash_" + name;
      const platform::Status made = cluster_->CreateDatabase(database);
      EXPECT_TRUE(made.ok()) << made.ToString();
      return cluster_->Address(kIndexerRole, database);
    };
  }

  std::unique_ptr<TestCluster> cluster_;
};

TEST_F(ServerCrashSafetyTest, KilledRunsKeepWholeDocumentsAndTheNextRunCompletesTheIndex) {
  ExpectKilledRunsKeepWholeDocuments(Databases());
}

TEST_F(ServerCrashSafetyTest, ReadersSeeWholeDocumentsAndAKillLosesNoneTheySaw) {
  ExpectReadersSeeWholeDocuments(Databases());
}

}  // namespace
}  // namespace quorvel::testing
