// The real programs on a server store: an unattended Quorvel run on a
// database of a PostgreSQL cluster the test starts (a test that cannot
// start it fails), and the searches of both programs answering from it.
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pg/testing/test_cluster.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"
#include "tests/fault/search_pages.h"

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

// Search texts for a generated site: some of its words as they were
// stored and in other case, and the pattern language and operators.
std::vector<std::string> SearchTexts(const IndexContent& index) {
  std::vector<std::string> words;
  for (const auto& [bestand, woord] : index.pairs) words.push_back(woord);
  std::sort(words.begin(), words.end());
  const std::string a = words[words.size() / 3];
  const std::string b = words[words.size() / 2];
  const std::string c = words[words.size() * 2 / 3];
  std::string upper = b;
  for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return {a,          upper,       a + " " + c,         "+" + a + " +" + b,
          "+" + b + " -" + c,      a.substr(0, 2) + "*", "*" + b.substr(1),
          "?" + c.substr(1),       "[abc]*",            "[!abc]?*",
          "%",        "_*",        "it's",              "nothingofthatkind"};
}

// The site, indexed into a file by a run on a folder option and into a
// database of the cluster by a run on its address.
class ServerPagesTest : public ServerRunTest {
 protected:
  void SetUp() override {
    ServerRunTest::SetUp();
    if (HasFatalFailure()) return;
    GenerateSite(site_, 3, 60, 12);
    file_.WriteOptions(site_);
    std::string log;
    ASSERT_TRUE(RunToTheEnd(file_, "run", &log)) << log;
    server_ = std::make_unique<RunFolder>(root_.path() / "server", IndexerAddress());
    server_->WriteOptions(site_);
    ASSERT_TRUE(RunToTheEnd(*server_, "run", &log)) << log;
    run_log_ = log;
  }

  const fs::path site_ = root_.path() / "site";
  RunFolder file_{root_.path() / "file"};
  std::unique_ptr<RunFolder> server_;
  std::string run_log_;
};

TEST_F(ServerPagesTest, UnattendedRunStoresWhatTheFileHolds) {
  IndexContent from_file;
  ASSERT_TRUE(ReadIndexContent(file_.DatabaseFile(), &from_file).ok());
  IndexContent from_server;
  const platform::Status read = ReadIndexContent(server_->DatabaseFile(), &from_server);
  ASSERT_TRUE(read.ok()) << read.ToString() << "\n" << run_log_;
  EXPECT_GT(from_file.sizes.size(), 50u);
  EXPECT_EQ(from_server.pairs, from_file.pairs);
  EXPECT_EQ(from_server.sizes, from_file.sizes);
  EXPECT_EQ(from_server.pair_rows, from_file.pair_rows);
  EXPECT_THAT(RegistryFaults(*server_), IsEmpty());
}

TEST_F(ServerPagesTest, BothSearchesGiveThePagesOfTheFile) {
  IndexContent index;
  ASSERT_TRUE(ReadIndexContent(file_.DatabaseFile(), &index).ok());
  // The web server's own options: the read-only role.
  RunFolder web(root_.path() / "web", WebAddress());
  web.WriteOptions(site_);
  for (const std::string& text : SearchTexts(index)) {
    for (const bool exact : {false, true}) {
      const CgiRun from_file = WebSearch(file_, text, exact);
      const CgiRun from_server = WebSearch(web, text, exact);
      ASSERT_EQ(from_file.exit_code, 0) << from_file.error;
      EXPECT_EQ(from_server.exit_code, 0) << text;
      EXPECT_EQ(from_server.output, from_file.output) << "web search: " << text << "\n"
                                                      << from_server.error;
      EXPECT_EQ(from_server.error, from_file.error) << text;
    }
    EXPECT_EQ(DesktopSearch(*server_, site_, text, false), DesktopSearch(file_, site_, text, false))
        << "desktop search: " << text;
  }
  // Words were found: the pages compared are not all empty.
  EXPECT_FALSE(Listed(WebSearch(web, SearchTexts(index).front(), false).lines).empty());
}

}  // namespace
}  // namespace quorvel::testing
