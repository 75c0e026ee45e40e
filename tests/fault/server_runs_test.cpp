// The real programs on a server store: an unattended Quorvel run on a
// database of a PostgreSQL cluster the test starts (a test that cannot
// start it fails), and the searches of both programs answering from it.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "indexer/core/word_lists.h"
#include "platform/failure_numbers.h"
#include "platform/pg/testing/server_fixture.h"
#include "platform/store_factory.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"
#include "tests/fault/search_pages.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ServerRunTest : public ClusterDatabaseTest {
 protected:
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
    ASSERT_TRUE(RunToTheEnd(file_, "run", &file_log_)) << file_log_;
    server_ = std::make_unique<RunFolder>(root_.path() / "server", IndexerAddress());
    server_->WriteOptions(site_);
    ASSERT_TRUE(RunToTheEnd(*server_, "run", &run_log_)) << run_log_;
  }

  const fs::path site_ = root_.path() / "site";
  RunFolder file_{root_.path() / "file"};
  std::unique_ptr<RunFolder> server_;
  std::string file_log_;
  std::string run_log_;
};

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + "\n";
  return text;
}

// What a run says, with the name of its store put as "STORE" and each
// store's own words for a store without an index as "NO INDEX".
std::string Notices(std::string log, const std::string& store, const std::string& no_index) {
  for (const auto& [from, to] : {std::pair(store, std::string("STORE")),
                                 std::pair(no_index, std::string("NO INDEX"))}) {
    for (std::size_t at = log.find(from); at != std::string::npos; at = log.find(from, at)) {
      log.replace(at, from.size(), to);
    }
  }
  return log;
}

TEST_F(ServerPagesTest, FirstUseMakesTheStoreWithTheNoticesOfTheFile) {
  EXPECT_EQ(Notices(run_log_, server_->DatabaseFile(), "the database holds no index"),
            Notices(file_log_, file_.DatabaseFile(), "the file does not exist"));
  EXPECT_THAT(run_log_, HasSubstr("3024: open " + server_->DatabaseFile() +
                                  ": the database holds no index\nStart making the database...\n"));
  // A second run finds the store made.
  std::string log;
  ASSERT_TRUE(RunToTheEnd(*server_, "again", &log)) << log;
  EXPECT_EQ(log, "");
}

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

TEST_F(ServerPagesTest, TheWordListsMoveAndExportTheWordsOfTheFile) {
  EXPECT_EQ(WordListDatabaseFile(IndexerAddress()), IndexerAddress());
  IndexContent index;
  ASSERT_TRUE(ReadIndexContent(file_.DatabaseFile(), &index).ok());
  const std::string word = SearchTexts(index).front();
  std::string upper = word;
  for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::map<std::string, std::string> exported;  // store -> both export files
  for (const std::string& store : {file_.DatabaseFile(), server_->DatabaseFile()}) {
    const fs::path folder = root_.path() / ("export-" + std::to_string(exported.size()));
    fs::create_directories(folder);
    std::unique_ptr<platform::IndexStore> database;
    ASSERT_TRUE(platform::OpenIndexStore(store, &database).ok()) << store;
    std::unique_ptr<platform::Recordset> lookup;
    ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok()) << store;
    int stored = 0;
    ASSERT_TRUE(StoreIgnoreList({"zebra", "Apple", "apple", "mango"}, *lookup, store, &stored).ok());
    EXPECT_EQ(stored, 3) << store;
    // Ignored in other case, and its pairs go.
    ASSERT_TRUE(IgnoreWord(*database, *lookup, upper, /*delete_rows=*/true).ok()) << store;
    std::vector<std::string> words;
    ASSERT_TRUE(ReadIndexWords(*database, std::string(1, upper[0]), &words).ok()) << store;
    lookup.reset();
    database.reset();
    std::string files = Join(words);
    for (int which : {1, 2}) {
      const platform::Status written = ExportWords(which, store, folder.string() + "/");
      ASSERT_TRUE(written.ok()) << written.ToString();
      files += FileText(folder / ExportFileName(which));
    }
    exported[store] = files;
  }
  EXPECT_EQ(exported[server_->DatabaseFile()], exported[file_.DatabaseFile()]);
  EXPECT_THAT(exported[file_.DatabaseFile()], HasSubstr("mango\r\n"));
  EXPECT_THAT(exported[file_.DatabaseFile()], Not(HasSubstr(word + "\r\n")));
  EXPECT_TRUE(EmptyIgnoreTable(server_->DatabaseFile()).ok());
}

// ---------------------------------------------------------------------------
// Failures of the server store, each with its number where the programs
// report failures: the indexer's standard error and log, the web search's
// error page (a fixed text) and standard error (the full description).

constexpr char kSecret[] = "s3cret";

// The lines of the program's log file that end with `text`.
bool LoggedLineEndsWith(const std::string& text) {
  std::istringstream log(FileText(QuorvelProgram().parent_path() / "Quorvel.LOG"));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("Run failed... ") != std::string::npos && line.size() >= text.size() &&
        line.compare(line.size() - text.size(), text.size(), text) == 0) {
      return true;
    }
  }
  return false;
}

// The line of `output` that holds "number: ", "" when there is none.
std::string FailureLine(const std::string& output, long number) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(std::to_string(number) + ": ") != std::string::npos) return line;
  }
  return "";
}

struct IndexerFailureCase {
  const char* name;
  std::string address;
  long number;
  bool makes;  // start-up tries to make the store ("Start making the database...")
};

class ServerFailureTest : public ServerRunTest {
 protected:
  // The tables of the test's database, as the superuser counts them.
  std::string TableCount() {
    std::string count;
    EXPECT_TRUE(cluster_
                    ->AdminValue(database_,
                                 "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'",
                                 &count)
                    .ok());
    return count;
  }

  const fs::path site_ = root_.path() / "site";
};

TEST_F(ServerFailureTest, AnIndexerThatCannotUseTheStoreSaysWhyWithItsNumberAndChangesNothing) {
  GenerateSite(site_, 5, 12, 6);
  // The web server's role on a database the indexer has not filled yet: it
  // may read, so it finds no index, and may not make one.
  const std::string other_port = "port=" + std::to_string(cluster_->port() + 1);
  std::string down = IndexerAddress();
  down.replace(down.find("port="), other_port.size(), other_port);
  const IndexerFailureCase cases[] = {
      {"the server down", down, platform::kServerUnreachable, false},
      {"a wrong database name", cluster_->Address(kIndexerRole, "no_such_database"),
       platform::kServerDatabaseNotFound, false},
      {"a role the server does not know", cluster_->Address("no_such_role", database_),
       platform::kServerAccessDenied, false},
      {"the web role making the tables", WebAddress(), platform::kServerAccessDenied, true},
      {"a password in the URI", IndexerAddress() + "&password=" + kSecret,
       platform::kPasswordInAddress, false},
      {"a password as a parameter", "host=" + cluster_->folder().string() + " password=" + kSecret,
       platform::kPasswordInAddress, false},
      {"an address libpq cannot read", "host=" + cluster_->folder().string() + " dbname",
       platform::kServerAddressInvalid, false},
  };
  int number = 0;
  for (const IndexerFailureCase& c : cases) {
    RunFolder folder(root_.path() / ("case-" + std::to_string(++number)), c.address);
    folder.WriteOptions(site_);
    std::string log;
    EXPECT_FALSE(RunToTheEnd(folder, "run", &log)) << c.name;
    const std::string line = FailureLine(log, c.number);
    EXPECT_THAT(line, Not(IsEmpty())) << c.name << ":\n" << log;
    // One line says it all, with what to do where there is something to do.
    if (c.number != platform::kPasswordInAddress) {
      EXPECT_THAT(line, ::testing::EndsWith(".")) << c.name << ": " << line;
    }
    EXPECT_EQ(log.find("Start making the database...") != std::string::npos, c.makes)
        << c.name << ":\n" << log;
    // The box's text is the log's line, less its start.
    if (!line.empty()) {
      EXPECT_TRUE(LoggedLineEndsWith(line)) << c.name << ": " << line;
    }
    EXPECT_THAT(log, Not(HasSubstr("chown"))) << c.name;
    EXPECT_THAT(log, Not(HasSubstr(kSecret))) << c.name;
    EXPECT_THAT(RegistryFaults(folder), IsEmpty()) << c.name;
    // Creation is whole or nothing: no table is left of a failed one.
    EXPECT_EQ(TableCount(), "0") << c.name;
  }
  EXPECT_THAT(FileText(QuorvelProgram().parent_path() / "Quorvel.LOG"), Not(HasSubstr(kSecret)));

  // The indexer fills the store; the web server's role may not write it,
  // and a run under it fails before it reads, changing nothing.
  RunFolder indexer(root_.path() / "indexer", IndexerAddress());
  indexer.WriteOptions(site_);
  std::string log;
  ASSERT_TRUE(RunToTheEnd(indexer, "run", &log)) << log;
  IndexContent before;
  ASSERT_TRUE(ReadIndexContent(indexer.DatabaseFile(), &before).ok());
  RunFolder web(root_.path() / "web", WebAddress());
  web.WriteOptions(site_, {{"table", "-1"}});
  EXPECT_FALSE(RunToTheEnd(web, "run", &log));
  const std::string line = FailureLine(log, platform::kServerAccessDenied);
  EXPECT_THAT(line, HasSubstr("The index could not be written: 3962: ")) << log;
  EXPECT_THAT(line, HasSubstr("Connect as the indexer's role")) << log;
  IndexContent after;
  ASSERT_TRUE(ReadIndexContent(indexer.DatabaseFile(), &after).ok());
  EXPECT_EQ(after.pairs, before.pairs);
  EXPECT_EQ(after.sizes, before.sizes);
}

struct WebFailureCase {
  const char* name;
  std::string address;
  long number;
  const char* page;   // the fixed text the visitor reads
  const char* fault;  // the set-up report's line on standard error
};

TEST_F(ServerFailureTest, AWebSearchThatCannotUseTheStoreShowsTheFixedTextOnly) {
  GenerateSite(site_, 5, 12, 6);
  RunFolder indexer(root_.path() / "indexer", IndexerAddress());
  indexer.WriteOptions(site_);
  std::string log;
  ASSERT_TRUE(RunToTheEnd(indexer, "run", &log)) << log;

  // A database the web role may connect to but whose tables it may not
  // read, and one without an index.
  const std::string closed = database_ + "_closed";
  ASSERT_TRUE(cluster_->CreateDatabase(closed).ok());
  {
    RunFolder fill(root_.path() / "closed", cluster_->Address(kIndexerRole, closed));
    fill.WriteOptions(site_);
    ASSERT_TRUE(RunToTheEnd(fill, "run", &log)) << log;
  }
  ASSERT_TRUE(cluster_->AdminSql(closed, std::string("REVOKE SELECT ON ALL TABLES IN SCHEMA public FROM ") +
                                             kWebRole)
                  .ok());
  const std::string empty = database_ + "_empty";
  ASSERT_TRUE(cluster_->CreateDatabase(empty).ok());

  const std::string other_port = "port=" + std::to_string(cluster_->port() + 1);
  std::string down = WebAddress();
  down.replace(down.find("port="), other_port.size(), other_port);
  const WebFailureCase cases[] = {
      {"the server down", down, platform::kServerUnreachable,
       "The index server could not be reached", "no database server answers"},
      {"a wrong database name", cluster_->Address(kWebRole, "no_such_database"),
       platform::kServerDatabaseNotFound, "The index database could not be found",
       "the server has no database of the name"},
      {"a role the server does not know", cluster_->Address("no_such_role", database_),
       platform::kServerAccessDenied, "The index database may not be read",
       "the role of the option database may not log in or may not read the index"},
      {"a role without the right to read", cluster_->Address(kWebRole, closed),
       platform::kServerAccessDenied, "The index database may not be read",
       "the role of the option database may not log in or may not read the index"},
      {"a database without an index", cluster_->Address(kWebRole, empty),
       platform::kCouldNotFindFile, "The index database could not be found",
       "the database of the option database holds no index"},
      {"a password in the URI", WebAddress() + "&password=" + kSecret, platform::kPasswordInAddress,
       "The index database is not set up correctly", "the option database holds a password"},
  };
  int number = 0;
  for (const WebFailureCase& c : cases) {
    RunFolder folder(root_.path() / ("web-" + std::to_string(++number)), c.address);
    folder.WriteOptions(site_);
    const CgiRun run = WebSearch(folder, "page", false);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_THAT(run.output, HasSubstr("VB reports: <CODE>" + std::string(c.page) + " (error #" +
                                      std::to_string(c.number) + ")</CODE>"))
        << c.name << ":\n" << run.output;
    // The page names no server, database, role or folder.
    for (const std::string& detail :
         {cluster_->folder().string(), std::string("quorvel_"), database_, std::string("port="),
          std::string(kSecret)}) {
      EXPECT_THAT(run.output, Not(HasSubstr(detail))) << c.name;
    }
    // The server's error log has the whole story, but no password.
    EXPECT_THAT(run.error, HasSubstr("error #" + std::to_string(c.number) + ": ")) << c.name;
    EXPECT_THAT(run.error, HasSubstr("\nCGIQuorvel: " + std::string(c.fault))) << c.name;
    EXPECT_THAT(run.error, Not(HasSubstr(kSecret))) << c.name;
    EXPECT_THAT(run.error, Not(HasSubstr("chmod"))) << c.name << ":\n" << run.error;
  }
}


// ---------------------------------------------------------------------------
// Creation on a server is one transaction: whole or nothing.

TEST_F(ServerFailureTest, CreatorsThatRaceMakeOneWholeIndexAndTheOthersFailClearly) {
  constexpr int kCreators = 6;
  for (int round = 0; round < 4; ++round) {
    const std::string name = database_ + "_race" + std::to_string(round);
    ASSERT_TRUE(cluster_->CreateDatabase(name).ok());
    const std::string address = cluster_->Address(kIndexerRole, name);
    std::vector<platform::Status> results(kCreators);
    std::vector<std::thread> creators;
    std::atomic<int> ready{0};
    for (int i = 0; i < kCreators; ++i) {
      creators.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kCreators) std::this_thread::yield();
        results[static_cast<std::size_t>(i)] = CreateIndexDatabase(address);
      });
    }
    for (std::thread& creator : creators) creator.join();
    int made = 0;
    for (const platform::Status& result : results) {
      if (result.ok()) {
        ++made;
      } else {
        EXPECT_EQ(result.number(), platform::kDatabaseExists) << result.ToString();
      }
    }
    EXPECT_EQ(made, 1) << "round " << round;
    std::unique_ptr<platform::IndexStore> store;
    const platform::Status opened = platform::OpenIndexStore(address, &store);
    EXPECT_TRUE(opened.ok()) << opened.ToString();
  }
}


// ---------------------------------------------------------------------------
// A connection lost in the middle of a run: the run fails with its number,
// what it committed stays whole, and the next run completes the index.

class LostConnectionTest : public ServerFailureTest {
 protected:
  void SetUp() override {
    ServerFailureTest::SetUp();
    if (HasFatalFailure()) return;
    GenerateSite(site_, 9, 800, 30);
    RunFolder reference(root_.path() / "reference");
    reference.WriteOptions(site_);
    std::string log;
    ASSERT_TRUE(RunToTheEnd(reference, "run", &log)) << log;
    ASSERT_TRUE(ReadIndexContent(reference.DatabaseFile(), &reference_).ok());
  }

  // Runs the indexer on the test's database and calls `interrupt` once it
  // has committed a quarter of the documents; then waits for the run to
  // end, which must be a failure. Returns its output.
  std::string InterruptedRun(const RunFolder& folder, const std::function<void()>& interrupt) {
    QuorvelProcess process;
    std::string error;
    EXPECT_TRUE(process.Start(folder, folder.root() / "interrupted.log", &error)) << error;
    const long total = static_cast<long>(reference_.sizes.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (DocumentCount(folder.DatabaseFile()).value_or(0) < total / 4 &&
           std::chrono::steady_clock::now() < deadline && !process.HasExited(&status)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    interrupt();
    EXPECT_TRUE(process.WaitForExit(120, &status)) << "the interrupted run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    return FileText(folder.root() / "interrupted.log");
  }

  // The index is whole now, and whole and complete after the next run.
  void ExpectWholeThenCompleted(const RunFolder& folder) {
    IndexContent content;
    const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &content);
    ASSERT_TRUE(read.ok()) << read.ToString();
    EXPECT_LT(content.sizes.size(), reference_.sizes.size()) << "the interruption came too late";
    EXPECT_THAT(IndexFaults(content, reference_, /*complete=*/false), IsEmpty());
    std::string log;
    ASSERT_TRUE(RunToTheEnd(folder, "complete", &log)) << log;
    ASSERT_TRUE(ReadIndexContent(folder.DatabaseFile(), &content).ok());
    EXPECT_THAT(IndexFaults(content, reference_, /*complete=*/true), IsEmpty());
  }

  IndexContent reference_;
};

TEST_F(LostConnectionTest, ATerminatedConnectionFailsTheRunWithItsNumberAndLosesNothing) {
  RunFolder folder(root_.path() / "server", IndexerAddress());
  folder.WriteOptions(site_);
  const std::string log = InterruptedRun(
      folder,
      [&] {
        const platform::Status ended = cluster_->AdminSql(
            database_,
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()");
        EXPECT_TRUE(ended.ok()) << ended.ToString();
      });
  const std::string line = FailureLine(log, platform::kServerConnectionLost);
  EXPECT_THAT(line, HasSubstr("The index could not be written: 3963: ")) << log;
  EXPECT_THAT(line, HasSubstr("What was stored before is kept")) << log;
  EXPECT_TRUE(LoggedLineEndsWith(line)) << line;
  ExpectWholeThenCompleted(folder);
}

TEST_F(LostConnectionTest, AServerStoppedInTheMiddleOfARunFailsItAndTheNextRunCompletes) {
  RunFolder folder(root_.path() / "server", IndexerAddress());
  folder.WriteOptions(site_);
  RunFolder web(root_.path() / "web", WebAddress());
  web.WriteOptions(site_);
  const std::string log = InterruptedRun(
      folder,
      [&] {
        const platform::Status stopped = cluster_->Stop();
        EXPECT_TRUE(stopped.ok()) << stopped.ToString();
      });
  EXPECT_THAT(FailureLine(log, platform::kServerConnectionLost),
              HasSubstr("The index could not be written: 3963: "))
      << log;
  // While it is down, a visitor reads the fixed text and the run says so.
  const CgiRun search = WebSearch(web, "page", false);
  EXPECT_THAT(search.output,
              HasSubstr("<CODE>The index server could not be reached (error #3960)</CODE>"));
  std::string down;
  EXPECT_FALSE(RunToTheEnd(folder, "down", &down));
  EXPECT_THAT(FailureLine(down, platform::kServerUnreachable), HasSubstr("Start the database server"))
      << down;
  const platform::Status restarted = cluster_->Restart();
  ASSERT_TRUE(restarted.ok()) << restarted.ToString();
  ExpectWholeThenCompleted(folder);
}

}  // namespace
}  // namespace quorvel::testing
