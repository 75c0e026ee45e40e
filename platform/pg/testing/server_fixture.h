// What the tests of the server store share: one cluster of their own per
// test program (a test that cannot start it fails), a fresh database per
// test, and stores on it for the indexer's role and the web server's.
#ifndef QUORVEL_PLATFORM_PG_TESTING_SERVER_FIXTURE_H_
#define QUORVEL_PLATFORM_PG_TESTING_SERVER_FIXTURE_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/pg/server_store.h"
#include "platform/pg/testing/test_cluster.h"
#include "platform/testing/database_fixture.h"

namespace quorvel::testing {

// One cluster per test program and a fresh database per test, with the
// addresses of the indexer's role and the web server's on it.
class ClusterDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const platform::Status started = TestCluster::Start(&cluster_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }
  static void TearDownTestSuite() { cluster_.reset(); }

  void SetUp() override {
    ASSERT_NE(cluster_, nullptr) << "the test cluster did not start";
    database_ = "test_" + std::to_string(++databases_);
    const platform::Status made = cluster_->CreateDatabase(database_);
    ASSERT_TRUE(made.ok()) << made.ToString();
  }

  std::string IndexerAddress() const { return cluster_->Address(kIndexerRole, database_); }
  std::string WebAddress() const { return cluster_->Address(kWebRole, database_); }

  static inline std::unique_ptr<TestCluster> cluster_;
  static inline int databases_ = 0;
  std::string database_;
};

// Stores of the index on that database, as the indexer and the web search
// open them.
class ServerStoreTest : public ClusterDatabaseTest {
 protected:
  // A new store with the index schema, as the indexer makes it.
  std::unique_ptr<platform::pg::ServerStore> CreateIndex() {
    std::unique_ptr<platform::pg::ServerStore> store;
    const platform::Status created = platform::pg::ServerStore::Create(IndexerAddress(), &store);
    EXPECT_TRUE(created.ok()) << created.ToString();
    if (!created.ok()) return nullptr;
    const platform::Status schema = platform::MakeIndexSchema(*store);
    EXPECT_TRUE(schema.ok()) << schema.ToString();
    return store;
  }

  std::unique_ptr<platform::pg::ServerStore> OpenStore(const std::string& address,
                                                       platform::OpenMode mode = platform::OpenMode::kShared) {
    std::unique_ptr<platform::pg::ServerStore> store;
    const platform::Status opened = platform::pg::ServerStore::Open(address, &store, mode);
    EXPECT_TRUE(opened.ok()) << opened.ToString();
    return store;
  }
};

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_PG_TESTING_SERVER_FIXTURE_H_
