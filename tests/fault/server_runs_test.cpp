// The real programs on a server store: an unattended Quorvel run on a
// database of a PostgreSQL cluster the test starts (a test that cannot
// start it fails), and the searches of both programs answering from it.
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pg/testing/test_cluster.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ServerRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const platform::Status started = TestCluster::Start(&cluster_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }
  static void TearDownTestSuite() { cluster_.reset(); }

  void SetUp() override {
    ASSERT_NE(cluster_, nullptr) << "the test cluster did not start";
    database_ = "run_" + std::to_string(++databases_);
    const platform::Status made = cluster_->CreateDatabase(database_);
    ASSERT_TRUE(made.ok()) << made.ToString();
  }

  std::string IndexerAddress() const { return cluster_->Address(kIndexerRole, database_); }
  std::string WebAddress() const { return cluster_->Address(kWebRole, database_); }

  static inline std::unique_ptr<TestCluster> cluster_;
  static inline int databases_ = 0;
  std::string database_;
  TempFolder root_{"server-run"};
};

TEST_F(ServerRunTest, UnattendedRunCreatesAndFillsTheServerStore) {
  const fs::path site = root_.path() / "site";
  GenerateSite(site, 3, 40, 10);
  RunFolder file_folder(root_.path() / "file");
  file_folder.WriteOptions(site);
  std::string log;
  ASSERT_TRUE(RunToTheEnd(file_folder, "run", &log)) << log;
  IndexContent from_file;
  ASSERT_TRUE(ReadIndexContent(file_folder.DatabaseFile(), &from_file).ok());

  RunFolder server_folder(root_.path() / "server", IndexerAddress());
  server_folder.WriteOptions(site);
  ASSERT_TRUE(RunToTheEnd(server_folder, "run", &log)) << log;
  IndexContent from_server;
  const platform::Status read = ReadIndexContent(server_folder.DatabaseFile(), &from_server);
  ASSERT_TRUE(read.ok()) << read.ToString() << "\n" << log;
  EXPECT_THAT(IndexFaults(from_server, from_file, true), IsEmpty()) << log;
  EXPECT_THAT(RegistryFaults(server_folder), IsEmpty());
}

}  // namespace
}  // namespace quorvel::testing
