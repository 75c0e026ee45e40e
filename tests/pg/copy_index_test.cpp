// Quorvel --copy-index on a PostgreSQL cluster of the test's own: an index
// made by a real run is copied from its file to a server's database and
// from there into a new file; every table holds the same rows in all three,
// and the web search (the built CGIQuorvel, on the server as the web
// server's read-only role) and the desktop search give the same pages,
// character for character. And the copies the command refuses.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/cgi_run.h"
#include "cgi/testing/index_fixture.h"
#include "common/index_schema.h"
#include "common/search.h"
#include "platform/failure_numbers.h"
#include "platform/pg/testing/test_cluster.h"
#include "platform/store_factory.h"
#include "platform/testing/store_rows.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Rows = std::vector<std::vector<std::string>>;

// The order of `fields` is the order of the values in each row that RowsOf returns.
struct TableFields {
  const char* table;
  std::vector<std::string> fields;
};

// The tests pick tables by position: entry 0 supplies the search words from its first field, and
// entry 1 is compared before and after refused copies. Reordering the entries or the fields of the
// first one changes what they check.
const TableFields kTables[] = {
    {"index", {"woord", "bestand", "woordID"}},
    {"inhoud", {"bestand", "grootte"}},
    {"verbodenwoord", {"noway"}},
    {"htmlcode", {"html"}},
    {"titles", {"bestand", "title", "grootte"}},
};

struct Command {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Single quotes keep the shell from reading anything in the text, such as the characters of an
// address, but an apostrophe would end them, so the text must hold none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The built Quorvel with --copy-index FROM TO, its output in `work`.
Command CopyCommand(const fs::path& work, const std::string& from, const std::string& to) {
  // Every call with the same `work` overwrites these two files, which is why both are read into
  // the result before returning. Input comes from /dev/null, so the command cannot wait for a
  // terminal.
  const fs::path out = work / "copy.out";
  const fs::path err = work / "copy.err";
  const std::string line = Quoted(QuorvelProgram().string()) + " --copy-index " + Quoted(from) +
                           " " + Quoted(to) + " >" + Quoted(out.string()) + " 2>" +
                           Quoted(err.string()) + " </dev/null";
  const int status = std::system(line.c_str());
  Command command;
  // system() gives a wait status, not an exit code; -1 stands for a command line that did not exit
  // normally, and so matches neither the 0 nor the 1 the tests expect.
  command.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  command.out = FileText(out);
  command.err = FileText(err);
  return command;
}

// Opens the store anew and read-only for each table. A failure is recorded with EXPECT and the
// rows read so far, perhaps none, are returned, so two stores that both fail may compare equal but
// the test has failed already.
Rows RowsOf(const std::string& store_name, const TableFields& table) {
  std::unique_ptr<platform::IndexStore> store;
  platform::Status status = platform::OpenIndexStore(store_name, &store, platform::OpenMode::kReadOnly);
  EXPECT_TRUE(status.ok()) << store_name << ": " << status.ToString();
  Rows rows;
  if (status.ok()) status = StoreRows(*store, table.table, table.fields, &rows);
  EXPECT_TRUE(status.ok()) << store_name << " " << table.table << ": " << status.ToString();
  return rows;
}

// The web search's options for a store (a folder with its "/", or an
// address), with or without result pages.
void WriteWebOptions(const RunFolder& folder, const fs::path& registry, const std::string& database,
                     bool pages) {
  std::vector<std::pair<std::string, std::string>> values = {
      {"database", database}, {"text", folder.site().string() + "/"}, {"http", "http://own.example/"}};
  if (pages) values.emplace_back("pagesize", "10");
  const platform::Status written = WriteSearchOptions(registry, values);
  // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on to
  // its search with the failure recorded.
  ASSERT_TRUE(written.ok()) << written.ToString();
}

// Encodes every byte that isalnum does not accept, so "+q?" becomes "%2Bq%3F". The plus sign must
// be encoded, as a bare one means a blank in a form body. The unsigned type matters: a negative
// char would be invalid for isalnum and would not print as two digits.
std::string UrlEncoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// The store to search is not an argument: the program finds it in `registry`, so WriteWebOptions
// has to run first. The content length counts the encoded body, and `exact` decides only whether
// the exactmatch field is sent.
CgiRun WebSearch(const fs::path& registry, const std::string& text, bool exact) {
  const std::string body = "dZoeken=" + UrlEncoded(text) + (exact ? "&exactmatch=false" : "");
  return RunProgram({}, {{"GATEWAY_INTERFACE", "CGI/1.1"},
                         {"REQUEST_METHOD", "POST"},
                         {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
                         {"PATH_INFO", "/search"},
                         {"QUORVEL_REGISTRY", registry.string()},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", std::to_string(body.size())},
                         {"TZ", "UTC"}},
                    body);
}

// Runs the search inside the test process and collects its lines. The site, the web address and
// the date are fixed, so pages from two stores can differ only through what the stores answer.
std::vector<std::string> DesktopSearch(const RunFolder& folder, const std::string& store_name,
                                       const std::string& text) {
  SearchRequest request;
  request.search_text = text;
  request.database_file = store_name;
  request.page.text = folder.site().string() + "/";
  request.page.http = "http://own.example/";
  request.page.date = "04-03-2025";
  std::vector<std::string> lines;
  SearchState state;
  const platform::Status status = RunSearch(
      request, &state,
      [&lines](std::string_view line) {
        lines.emplace_back(line);
        return platform::Status();
      },
      nullptr);
  EXPECT_TRUE(status.ok()) << store_name << " " << text << ": " << status.ToString();
  return lines;
}

// The cluster is shared by the tests of the suite, while each test gets a work folder of its own;
// tests stay apart on the server by asking MakeDatabase for new databases.
class CopyIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const platform::Status started = TestCluster::Start(&cluster_);
    ASSERT_TRUE(started.ok()) << started.ToString();
  }
  static void TearDownTestSuite() { cluster_.reset(); }

  // Stops a test before its body when there is no cluster, since the bodies use the pointer
  // without testing it.
  void SetUp() override { ASSERT_NE(cluster_, nullptr) << "the test cluster did not start"; }

  // Both addresses name the same database but different roles: copies and row reads go through the
  // indexer's, the web search through the web server's.
  struct NewDatabase {
    std::string name;
    std::string indexer;  // the indexer's address of it
    std::string web;      // the web server's
  };
  // A new database of the cluster.
  NewDatabase MakeDatabase() {
    // The counter is static like the cluster, so names go on as copy_1, copy_2 across tests and
    // never collide on the shared server.
    const std::string name = "copy_" + std::to_string(++databases_);
    const platform::Status made = cluster_->CreateDatabase(name);
    EXPECT_TRUE(made.ok()) << made.ToString();
    return {name, cluster_->Address(kIndexerRole, name), cluster_->TcpAddress(kWebRole, name)};
  }

  static inline std::unique_ptr<TestCluster> cluster_;
  static inline int databases_ = 0;
  TempFolder work_{"copy-index"};
};

// The second copy is taken from the server, not from the original file, so a loss in either
// direction shows up in the last store. Rows are compared before pages, which tells a copying
// fault from a searching one.
TEST_F(CopyIndexTest, FileToServerToFileKeepsEveryRowAndEverySearchPage) {
  const RunFolder folder(work_.path() / "run");
  // More pairs than the copy reads at a time from a store.
  GenerateSite(folder.site(), 11, 200, 80);
  folder.WriteOptions(folder.site(), {{"pagesize", "10"}});
  std::string log;
  ASSERT_TRUE(RunToTheEnd(folder, "build", &log)) << log;
  {
    // What a run never writes, but a store keeps all the same.
    std::unique_ptr<platform::IndexStore> file;
    // The inner block closes this store before the copy command, another process, opens the same
    // file.
    ASSERT_TRUE(platform::OpenIndexStore(folder.DatabaseFile(), &file).ok());
    // The repeated 'the' shows whether duplicates survive, the last pair whether missing values
    // do, and 'Tagged' whether a capital and a given number do. The rows also fill verbodenwoord
    // and htmlcode, which must not be empty in the comparison below.
    for (const char* sql : {"INSERT INTO verbodenwoord (noway) VALUES ('the')",
                            "INSERT INTO verbodenwoord (noway) VALUES ('the')",
                            "INSERT INTO htmlcode (html) VALUES ('<td>')",
                            "INSERT INTO [index] (woord, bestand, woordID) VALUES ('Tagged', "
                            "'/elsewhere.htm', 42)",
                            "INSERT INTO [index] (woord, bestand) VALUES ('loose', NULL)"}) {
      ASSERT_TRUE(file->Execute(sql).ok()) << sql;
    }
  }
  const NewDatabase database = MakeDatabase();
  const std::string& indexer = database.indexer;
  const std::string& web = database.web;
  const Command to_server = CopyCommand(work_.path(), folder.db().string() + "/", indexer);
  ASSERT_EQ(to_server.exit_code, 0) << to_server.err;
  EXPECT_THAT(to_server.out, StartsWith("Copied the index from " + folder.DatabaseFile() + " to "));
  EXPECT_THAT(to_server.err, IsEmpty());
  // The target is given as a folder that exists but holds no index; the copy makes Quorvel.mdb
  // inside it.
  fs::create_directories(work_.path() / "back");
  const Command to_file = CopyCommand(work_.path(), indexer, (work_.path() / "back").string());
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  const std::string back = (work_.path() / "back" / "Quorvel.mdb").string();

  for (const TableFields& table : kTables) {
    const Rows file_rows = RowsOf(folder.DatabaseFile(), table);
    // Without this, three empty tables would agree and prove nothing about the copy.
    EXPECT_FALSE(file_rows.empty()) << table.table;
    EXPECT_EQ(RowsOf(indexer, table), file_rows) << table.table << " on the server";
    EXPECT_EQ(RowsOf(back, table), file_rows) << table.table << " copied back";
  }

  // Searches of every kind, with words the index holds.
  const Rows pairs = RowsOf(folder.DatabaseFile(), kTables[0]);
  // An ASSERT, because the fixed positions 37 and 401 below must exist; the bound also holds the
  // site to the large size the copy is meant to be tried on.
  ASSERT_GT(pairs.size(), 110000u);
  const std::string some = pairs[37][0];
  const std::string other = pairs[401][0];
  // The flag is the `exact` argument of the web search; the desktop loop ignores it. The list
  // mixes plain, required and excluded words with wildcards, a row added by hand, a word meant to
  // find nothing, and characters that need quoting in SQL and in HTML.
  const std::vector<std::pair<std::string, bool>> searches = {
      {some, false},          {"+" + some, true},   {some + " " + other, false},
      {"+" + some + " -" + other, false}, {"-" + other + " " + some, true},
      {"*a*", false},         {"q?", false},        {"[xyz]", false},
      {"Tagged", false},      {"nothingsuch", false}, {"O'Neil \"<b>", false}};
  const fs::path registry = work_.path() / "web-registry";
  int listing = 0;  // pages that list documents: the pages compared are not all empty
  for (const bool pages : {false, true}) {
    for (const auto& [text, exact] : searches) {
      std::vector<std::string> answers;
      // The order fixes the meaning of `answers`: 0 is the original file, 1 the server, 2 the file
      // copied back. The one registry is rewritten before each run, so a search always sees the
      // store of its own turn.
      for (const std::string& store :
           {folder.db().string() + "/", web, (work_.path() / "back").string() + "/"}) {
        WriteWebOptions(folder, registry, store, pages);
        const CgiRun run = WebSearch(registry, text, exact);
        EXPECT_EQ(run.exit_code, 0) << store << " " << text << ": " << run.error;
        EXPECT_THAT(run.output, Not(HasSubstr("There was a problem"))) << store << " " << text;
        answers.push_back(run.output);
      }
      // Only the original file's page is counted, as the other two must equal it anyway. The 11
      // searches run with and without pages, so 22 pages are looked at and at least 10 must list
      // documents.
      if (answers[0].find("HREF=\"http://own.example/") != std::string::npos &&
          answers[0].find(".htm") != std::string::npos && answers[0].find("/page") != std::string::npos) {
        ++listing;
      }
      EXPECT_EQ(answers[1], answers[0]) << "the server's page for " << text << (pages ? " (pages)" : "");
      EXPECT_EQ(answers[2], answers[0]) << "the copied file's page for " << text;
    }
  }
  EXPECT_GE(listing, 10);
  // Here a store is named by its file or address rather than by folder, and the server is read as
  // the indexer, not in the web server's role.
  for (const auto& [text, exact] : searches) {
    const std::vector<std::string> file_page = DesktopSearch(folder, folder.DatabaseFile(), text);
    EXPECT_EQ(DesktopSearch(folder, indexer, text), file_page) << text;
    EXPECT_EQ(DesktopSearch(folder, back, text), file_page) << text;
  }
}

// Each refusal is checked twice: by the command's exit code and message, and afterwards by the
// state of the stores it was pointed at.
TEST_F(CopyIndexTest, RefusedCopiesSayWhyWithTheirNumberAndChangeNothing) {
  const fs::path from = work_.path() / "from";
  fs::create_directories(from);
  ASSERT_TRUE(quorvel::CreateIndexDatabase((from / "Quorvel.mdb").string()).ok());
  const NewDatabase database = MakeDatabase();
  const std::string& indexer = database.indexer;
  // This copy has to succeed, since it puts the index on the server that the first refusals then
  // run into.
  ASSERT_EQ(CopyCommand(work_.path(), from.string(), indexer).exit_code, 0);
  const Rows before = RowsOf(indexer, kTables[1]);

  struct Refusal {
    std::string from;
    std::string to;
    long number;
  };
  // This database serves as a source without tables, as the target of a missing source, as the
  // target of the refused Unicode index and finally of a good copy. Each step relies on the
  // earlier ones having left it empty.
  const NewDatabase empty = MakeDatabase();
  const std::string& empty_database = empty.indexer;
  // The address is otherwise one of an existing database on the running cluster, so the password
  // is what sets it apart from the addresses that work.
  const std::string password = "postgresql://" + std::string(kIndexerRole) + ":s3cret@127.0.0.1:" +
                               std::to_string(cluster_->port()) + "/" + database.name;
  const Refusal refusals[] = {
      // The target holds an index already: the server's, or a file.
      {from.string(), indexer, platform::kDatabaseExists},
      {indexer, from.string(), platform::kDatabaseExists},
      // The source holds none: a database without the tables, a folder
      // without the file.
      {empty_database, (work_.path() / "nothing").string(), platform::kCouldNotFindFile},
      {(work_.path() / "nowhere").string(), empty_database, platform::kCouldNotFindFile},
      // A password in either address.
      {password, (work_.path() / "nothing").string(), platform::kPasswordInAddress},
      {from.string(), password, platform::kPasswordInAddress},
  };
  // The folder exists so that a refused copy could leave a file in it, which the check after the
  // loop would find; "nowhere" is deliberately never made, and must not appear either.
  fs::create_directories(work_.path() / "nothing");
  for (const Refusal& refusal : refusals) {
    const Command command = CopyCommand(work_.path(), refusal.from, refusal.to);
    EXPECT_EQ(command.exit_code, 1) << refusal.from << " -> " << refusal.to;
    // The number is matched together with its place in the message, so a refusal for another
    // reason fails even though the exit code is 1 as well.
    EXPECT_THAT(command.err, StartsWith("Quorvel: could not copy the index: " +
                                        std::to_string(refusal.number) + ": "))
        << refusal.from << " -> " << refusal.to;
    // Both streams are searched, because an echoed address would give the password away on either.
    EXPECT_THAT(command.err + command.out, Not(HasSubstr("s3cret")));
    EXPECT_THAT(command.out, IsEmpty());
  }
  // RowsOf also expects the table to open and read, so this fails if a refused copy dropped it,
  // not only if rows changed.
  EXPECT_EQ(RowsOf(indexer, kTables[1]), before);
  EXPECT_TRUE(fs::is_empty(work_.path() / "nothing"));
  EXPECT_FALSE(fs::exists(work_.path() / "nowhere"));

  // An index the server cannot keep (words of every script) is refused
  // whole: the database is left without tables, and takes the next copy.
  const fs::path unicode = work_.path() / "unicode";
  fs::create_directories(unicode);
  ASSERT_TRUE(quorvel::CreateIndexDatabase((unicode / "Quorvel.mdb").string()).ok());
  {
    std::unique_ptr<platform::IndexStore> file;
    ASSERT_TRUE(platform::OpenIndexStore((unicode / "Quorvel.mdb").string(), &file).ok());
    // The letter rule and the pair are committed together, and the block then closes the file so
    // that the command reads a finished index.
    ASSERT_TRUE(file->BeginTrans().ok());
    ASSERT_TRUE(file->RecordLetterRule(platform::LetterRule::kUnicode).ok());
    ASSERT_TRUE(file->AddIndexPairs("/a.htm", {"caf\xc3\xa9"}).ok());
    ASSERT_TRUE(file->CommitTrans().ok());
  }
  const Command refused = CopyCommand(work_.path(), unicode.string(), empty_database);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, StartsWith("Quorvel: could not copy the index: " +
                                      std::to_string(platform::kNotSupported) + ": "));
  std::string tables;
  // Counting through the server's own catalogue also finds tables left behind empty, which a
  // comparison of rows would miss.
  ASSERT_TRUE(cluster_->AdminValue(empty.name,
                                   "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", &tables)
                  .ok());
  EXPECT_EQ(tables, "0");
  // An ordinary index now goes into the same database, which would be refused if anything of the
  // failed copy still counted as an index there.
  EXPECT_EQ(CopyCommand(work_.path(), from.string(), empty_database).exit_code, 0);
}

}  // namespace
}  // namespace quorvel::testing
