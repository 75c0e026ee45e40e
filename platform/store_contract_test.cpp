// The contract of platform/store.h and platform/index/index_store.h, run on
// every engine through the factory alone (platform/testing/store_contract.h).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/store_factory.h"
#include "platform/testing/database_fixture.h"
#include "platform/testing/store_contract.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using platform::Crosstab;
using platform::CrosstabRows;
using platform::IndexStore;
using platform::OpenMode;
using platform::Recordset;
using platform::RecordsetType;
using platform::Status;
using platform::Value;

// The expression is evaluated once, into status_. A failure returns from the calling function
// through ASSERT_TRUE, so the macro works only in functions returning void, such as test bodies;
// the helpers below return values and use EXPECT_TRUE instead. The do-while makes it a single
// statement.
#define ASSERT_OK(expression)                                  \
  do {                                                         \
    const Status status_ = (expression);                       \
    ASSERT_TRUE(status_.ok()) << #expression << ": " << status_.ToString(); \
  } while (false)

// The count starts at -1, which no table can have, so a failed call that leaves it alone is not
// taken for an empty table.
std::int64_t Rows(IndexStore& store, const char* table) {
  std::int64_t count = -1;
  const Status status = store.CountRows(table, &count);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return count;
}

// Drains the crosstab into pairs of a document and its matching words. Failures come back as a
// Status, not as a test failure. The rows are cleared only once the query has opened, and if
// MoveNext fails they hold what was read up to there.
Status ReadCrosstab(IndexStore& store, const std::string& criteria, CrosstabRows* rows) {
  std::unique_ptr<Crosstab> crosstab;
  Status status = store.OpenCrosstab(platform::SearchQuery(criteria), &crosstab);
  if (!status.ok()) return status;
  rows->clear();
  while (!crosstab->AtEnd()) {
    rows->emplace_back(crosstab->RowHeading(), crosstab->RowValues());
    status = crosstab->MoveNext();
    if (!status.ok()) return status;
  }
  return Status();
}

// Reports a failure without stopping the test, then returns whatever was read, so a comparison
// after it may fail as well.
CrosstabRows Search(IndexStore& store, const std::string& criteria) {
  CrosstabRows rows;
  const Status status = ReadCrosstab(store, criteria, &rows);
  EXPECT_TRUE(status.ok()) << criteria << ": " << status.ToString();
  return rows;
}

// The values bind to the question marks of the SQL in order. If opening leaves no recordset, the
// result is an empty list, so a null pointer is not followed after the failure has been reported.
std::vector<std::string> Select(IndexStore& store, const std::string& sql,
                                const std::vector<Value>& parameters = {}) {
  std::unique_ptr<Recordset> rows;
  const Status status = store.OpenRecordset(sql, RecordsetType::kSnapshot, parameters, &rows);
  EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
  return rows ? platform::Column(*rows) : std::vector<std::string>{};
}

// Writes the pairs in a transaction of its own and returns the first failure; the result of the
// rollback is dropped so that it cannot hide the cause. Call it with no transaction open:
// BeginTrans refuses a second one, and the Rollback here would then end the caller's.
Status AddPairs(IndexStore& store, const std::string& bestand,
                const std::vector<std::string>& words) {
  Status status = store.BeginTrans();
  if (status.ok()) status = store.AddIndexPairs(bestand, words);
  if (status.ok()) return store.CommitTrans();
  (void)store.Rollback();
  return status;
}

// The SQLite engine: each store a Quorvel.mdb in a folder of its own.
class SqliteSite final : public StoreSite {
 public:
  // The counter gives store1/, store2/ and so on, so names from one site do not collide. The
  // folder is made but no database in it, which lets a test use the name as a missing store. The
  // closing slash matters, because IndexStoreName appends the file name directly.
  std::string NewName() override {
    const std::string folder = "store" + std::to_string(++made_) + "/";
    std::filesystem::create_directories(folder_.File(folder));
    return platform::IndexStoreName(folder_.File(folder));
  }
  // NewName makes only folders called store and a number, so the folder missing/ does not exist
  // and a database file cannot be created in it.
  std::string UnreachableName() override {
    return platform::IndexStoreName(folder_.File("missing/"));
  }
  // An output stream does not create folders, so the parent comes first; create_directories
  // accepts one that is there already. The text written is no database, which the engine has to
  // notice by itself.
  void PutForeign(const std::string& name) override {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name) << "not a database\n";
  }

 private:
  TempFolder folder_{"store-contract"};
  int made_ = 0;
};

// Each call of the lambda builds a new site with its own temporary folder and counter, so tests
// share no stores through it.
StoreMaker SqliteMaker() {
  return {"Sqlite", [] { return std::unique_ptr<StoreSite>(new SqliteSite); }};
}

// Runs the whole suite on this engine, including the tests defined further down, since GoogleTest
// combines suites and instantiations when the program starts.
INSTANTIATE_TEST_SUITE_P(Sqlite, StoreContractTest, ::testing::Values(SqliteMaker()),
                         StoreMakerName);

// --- Opening and creating -------------------------------------------------

TEST_P(StoreContractTest, OpenRefusesAMissingOrForeignStoreAndLeavesItAsItWas) {
  // The name is new: its place exists but no store does, so the failure is about the store itself.
  const std::string missing = site_->NewName();
  std::unique_ptr<IndexStore> store;
  Status status = platform::OpenIndexStore(missing, &store);
  EXPECT_EQ(status.number(), platform::kCouldNotFindFile);
  EXPECT_THAT(status.description(), HasSubstr(missing));
  EXPECT_EQ(store, nullptr);
  // Opening never creates: still missing for a second look.
  EXPECT_EQ(platform::OpenIndexStore(missing, &store, OpenMode::kReadOnly).number(),
            platform::kCouldNotFindFile);

  const std::string foreign = site_->NewName();
  site_->PutForeign(foreign);
  // The shared mode comes twice on purpose. The last round shows that neither earlier attempt
  // turned the foreign file into something that opens.
  for (const OpenMode mode : {OpenMode::kShared, OpenMode::kReadOnly, OpenMode::kShared}) {
    status = platform::OpenIndexStore(foreign, &store, mode);
    EXPECT_EQ(status.number(), platform::kNotAnIndexDatabase) << status.ToString();
    EXPECT_THAT(status.description(), HasSubstr(foreign));
    EXPECT_EQ(store, nullptr);
  }
}

// Three creations are tried: over an existing store, with a build that fails, and in a place that
// cannot be reached. After each one the name is opened again to see what was left behind.
TEST_P(StoreContractTest, CreateIsWholeOrNothing) {
  // A store of that name is left as it is.
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin"}));
  // Shows that the existing store is noticed before the build runs; a build that ran would already
  // be writing tables.
  bool built = false;
  Status status = platform::CreateIndexStore(name_, platform::kLocale, 32,
                                             [&built](IndexStore&) {
                                               built = true;
                                               return Status();
                                             });
  EXPECT_EQ(status.number(), platform::kDatabaseExists);
  EXPECT_FALSE(built);
  // The single pair is read over a new connection, so the check sees what is stored and not what
  // store_ may remember.
  EXPECT_EQ(Rows(*OpenAgain(), "index"), 1);

  // A build that fails leaves no store, and the next creation succeeds.
  const std::string name = site_->NewName();
  // The schema is made in full before the failure is returned, so there is real work to take back.
  // A build failing at once would prove much less.
  status = platform::CreateIndexStore(name, platform::kLocale, 32, [](IndexStore& store) {
    const Status made = platform::MakeIndexSchema(store);
    return made.ok() ? Status::Failure(platform::kDiskFull, "build: the disk is full") : made;
  });
  EXPECT_EQ(status.number(), platform::kDiskFull);
  std::unique_ptr<IndexStore> store;
  EXPECT_EQ(platform::OpenIndexStore(name, &store).number(), platform::kCouldNotFindFile);
  // The same name is used again: remains of the failed build would make this creation answer
  // kDatabaseExists.
  ASSERT_OK(platform::CreateIndexStore(name, platform::kLocale, 32, platform::MakeIndexSchema));
  ASSERT_OK(platform::OpenIndexStore(name, &store));
  EXPECT_EQ(Rows(*store, "index"), 0);

  // Nowhere to make it: the failure names it, and nothing is left.
  const std::string unreachable = site_->UnreachableName();
  status = platform::CreateIndexStore(unreachable, platform::kLocale, 32,
                                      platform::MakeIndexSchema);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("create " + unreachable));
  EXPECT_EQ(platform::OpenIndexStore(unreachable, &store).number(), platform::kCouldNotFindFile);
}

// --- Tables and cursors ---------------------------------------------------

TEST_P(StoreContractTest, TableDefinitionsAreCheckedAndMakeWorkingTables) {
  // A table needs at least one field, and appending is the moment at which this is checked.
  platform::TableDef empty("leeg");
  EXPECT_EQ(store_->AppendTableDef(&empty).number(), platform::kNoFields);

  platform::TableDef table("extra");
  table.AppendField(table.CreateField("naam", platform::FieldType::kText));
  table.AppendField(table.CreateField("getal", platform::FieldType::kLong));
  platform::IndexDef naam = table.CreateIndex("naam");
  naam.AppendField(naam.CreateField("naam"));
  // An index can be added only to a table already in the store, so the order is fields,
  // AppendTableDef, AppendIndex. The refused index stays usable: the same object is appended
  // below.
  EXPECT_EQ(table.AppendIndex(naam).number(), platform::kNotSupported);  // not appended yet
  ASSERT_OK(store_->AppendTableDef(&table));
  // A definition goes into a store once; appending it again is refused as unsupported.
  EXPECT_EQ(store_->AppendTableDef(&table).number(), platform::kNotSupported);
  EXPECT_EQ(table.AppendIndex(table.CreateIndex("zonder")).number(), platform::kNoFields);
  ASSERT_OK(table.AppendIndex(naam));

  std::unique_ptr<Recordset> cursor;
  ASSERT_OK(store_->OpenTable("extra", &cursor));
  ASSERT_OK(cursor->AddNew());
  ASSERT_OK(cursor->SetField("naam", std::string("Beuk")));
  ASSERT_OK(cursor->SetField("getal", std::int64_t{7}));
  ASSERT_OK(cursor->Update());
  ASSERT_OK(cursor->SetIndex("naam"));
  ASSERT_OK(cursor->Seek("BEUK"));  // text compares without regard to case
  ASSERT_FALSE(cursor->NoMatch());
  EXPECT_EQ(cursor->Field("getal"), Value(std::int64_t{7}));
  // No transaction was begun here, so Update by itself must have made the row visible to another
  // connection.
  EXPECT_EQ(Rows(*OpenAgain(), "extra"), 1);
}

TEST_P(StoreContractTest, TableCursorsSeekEditAndDeleteRows) {
  std::unique_ptr<Recordset> cursor;
  EXPECT_EQ(store_->OpenTable("nergens", &cursor).number(), platform::kTableNotFound);
  ASSERT_OK(store_->OpenTable("verbodenwoord", &cursor));
  // An unknown index is refused, but the cursor stays usable, as the additions that follow show.
  EXPECT_EQ(cursor->SetIndex("nergens").number(), platform::kIndexNotFound);
  for (const char* word : {"het", "Een", "de"}) {
    ASSERT_OK(AddRow(*cursor, {{"noway", std::string(word)}}));
  }
  ASSERT_OK(cursor->SetIndex("noway"));
  ASSERT_OK(cursor->MoveFirst());
  // The order ignores case: de, Een, het. A comparison by bytes would put Een first, since capital
  // E sorts before small d.
  EXPECT_THAT(platform::Column(*cursor), ElementsAre("de", "Een", "het"));

  // Seek works on the index set above and finds Een for een. Edit then opens that row for change,
  // and SetField takes effect with Update.
  ASSERT_OK(cursor->Seek("een"));
  ASSERT_FALSE(cursor->NoMatch());
  ASSERT_OK(cursor->Edit());
  ASSERT_OK(cursor->SetField("noway", std::string("eens")));
  ASSERT_OK(cursor->Update());
  ASSERT_OK(cursor->Seek("het"));
  ASSERT_OK(cursor->Delete());
  // A Seek that finds nothing leaves the cursor at the end and not on the row before or after, so
  // callers can test either NoMatch or AtEnd.
  ASSERT_OK(cursor->Seek("zijn"));
  EXPECT_TRUE(cursor->NoMatch());
  EXPECT_TRUE(cursor->AtEnd());
  EXPECT_THAT(Select(*OpenAgain(), "SELECT noway FROM verbodenwoord ORDER BY noway"),
              ElementsAre("de", "eens"));
}

TEST_P(StoreContractTest, RecordsetsBindParametersAndRefuseEditsTheyCannotMake) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin", "boom"}));
  ASSERT_OK(AddPairs(*store_, "/site/A.htm", {"Tuin"}));
  // woord compares without regard to case, bestand exactly.
  EXPECT_THAT(Select(*store_, "SELECT bestand FROM index WHERE woord = ? ORDER BY bestand",
                     {std::string("TUIN")}),
              ElementsAre("/site/A.htm", "/site/a.htm"));
  EXPECT_THAT(Select(*store_, "SELECT woord FROM index WHERE bestand = ? ORDER BY woord",
                     {std::string("/site/a.htm")}),
              ElementsAre("boom", "tuin"));

  std::unique_ptr<Recordset> rows;
  // Two question marks and one value: the missing one is an error and is not taken as null.
  EXPECT_EQ(store_->OpenRecordset("SELECT * FROM index WHERE woord = ? AND bestand = ?",
                                  RecordsetType::kSnapshot, {std::string("tuin")}, &rows)
                .number(),
            platform::kTooFewParameters);
  ASSERT_OK(store_->OpenRecordset("SELECT * FROM inhoud", RecordsetType::kSnapshot, {}, &rows));
  // A snapshot is for reading, even over a single table.
  EXPECT_EQ(rows->AddNew().number(), platform::kNotUpdatable);
  ASSERT_OK(store_->OpenRecordset("SELECT DISTINCT woord FROM index", RecordsetType::kDynaset,
                                  {}, &rows));
  // A row of a DISTINCT query can stand for several rows of the table, so there is no one row to
  // edit, though the recordset is a dynaset.
  EXPECT_EQ(rows->Edit().number(), platform::kNotUpdatable);

  // A dynaset over one table edits its rows.
  ASSERT_OK(store_->OpenRecordset("SELECT * FROM verbodenwoord", RecordsetType::kDynaset, {},
                                  &rows));
  ASSERT_OK(AddRow(*rows, {{"noway", std::string("het")}}));
  rows.reset();
  // A bare table name is accepted in place of a SELECT statement.
  EXPECT_THAT(Select(*store_, "verbodenwoord"), ElementsAre("het"));
}

// --- The LIKE pattern language and the crosstab --------------------------

struct LikeCase {
  // Put between single quotes in the SQL as it stands, so a pattern here must not contain a quote.
  const char* pattern;
  std::vector<std::string> words;  // the words of the store that match, in woord order
};

TEST_P(StoreContractTest, LikeFollowsThePatternLanguageOfTheProgramsOnEveryStore) {
  // The words come in pairs so that a wrong reading shows: 505 would match 50% if the percent sign
  // were a wildcard, axb would match a_b if the underscore were one, and pageX would match page#
  // if # took more than digits.
  ASSERT_OK(AddPairs(*store_, "/site/a.htm",
                     {"tuin", "Tuinman", "page7", "pageX", "50%", "505", "a_b", "axb", "cat",
                      "rat"}));
  const LikeCase cases[] = {
      // * any run, ? one character, # one digit; case does not count.
      {"TUIN*", {"tuin", "Tuinman"}},
      {"t?in", {"tuin"}},
      {"page#", {"page7"}},
      // [list] one character from it, [!list] one outside it.
      {"[bc]at", {"cat"}},
      {"[!bc]at", {"rat"}},
      // % and _ are ordinary characters.
      {"50%", {"50%"}},
      {"a_b", {"a_b"}},
  };
  for (const LikeCase& c : cases) {
    // Each pattern is tried as a plain SELECT and then as a crosstab, because the two may be
    // answered along different paths and must agree.
    EXPECT_EQ(Select(*store_, std::string("SELECT woord FROM index WHERE woord LIKE '") +
                                  c.pattern + "' ORDER BY woord"),
              c.words)
        << c.pattern;
    CrosstabRows expected;
    // A document without a matching word gets no row at all, so a case with no words would expect
    // an empty result and not a row with an empty list.
    if (!c.words.empty()) expected.push_back({"/site/a.htm", c.words});
    EXPECT_EQ(Search(*store_, std::string("woord LIKE '") + c.pattern + "'"), expected)
        << c.pattern;
  }
}

TEST_P(StoreContractTest, CrosstabGivesOneRowPerDocumentInOrderWhateverPathItTakes) {
  ASSERT_OK(AddPairs(*store_, "/site/b.htm", {"tuin", "huis"}));
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"Tuin"}));
  ASSERT_OK(AddPairs(*store_, "/site/c.htm", {"boom"}));
  // A pair without a document: its word matches the search, yet it must not produce a row. It does
  // count as a row of the table, which makes five: two, one, one and this one.
  ASSERT_OK(store_->Execute("INSERT INTO [index] (woord) VALUES (?)", {std::string("tuin")}));
  // Documents come in order of their reference though b.htm was added first, and the words of a
  // row in their own order, each as spelled in that document. c.htm holds only boom and is absent.
  const CrosstabRows expected = {{"/site/a.htm", {"Tuin"}}, {"/site/b.htm", {"huis", "tuin"}}};
  const std::string criteria = "( woord LIKE 'tuin') OR ( woord LIKE 'huis')";
  EXPECT_EQ(Search(*store_, criteria), expected);
  // The same search is repeated after the word copy is refreshed and again with word counts off.
  // Both are matters of speed and must not change an answer.
  store_->RefreshWordCopy();
  EXPECT_EQ(Search(*store_, criteria), expected);
  store_->UseWordCounts(false);
  EXPECT_EQ(Search(*store_, criteria), expected);
  EXPECT_EQ(Rows(*store_, "index"), 5);
  store_->UseWordCounts(true);
  EXPECT_EQ(Rows(*store_, "index"), 5);

  std::unique_ptr<Crosstab> crosstab;
  // OpenCrosstab takes the TRANSFORM form alone; an ordinary SELECT is a syntax error there,
  // although OpenRecordset accepts it.
  EXPECT_EQ(store_->OpenCrosstab("SELECT * FROM index", &crosstab).number(),
            platform::kSyntaxError);
  // The form is right this time and only the column is unknown, so the number differs from the one
  // for a malformed statement.
  EXPECT_EQ(store_->OpenCrosstab("TRANSFORM First(Index.nergens) AS FirstOfnergens SELECT "
                                 "index.bestand From [Index] Where (woord LIKE 'a') GROUP BY "
                                 "index.bestand ORDER BY index.bestand PIVOT index.nergens",
                                 &crosstab)
                .number(),
            platform::kUnknownField);
}

// --- Statements and transactions -----------------------------------------

TEST_P(StoreContractTest, ExecuteRunsOneStatementAndCountRowsCounts) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin", "boom"}));
  // The whole text is refused before anything runs: if the first statement had been carried out,
  // one row would be left below, and with both, none.
  EXPECT_EQ(store_->Execute("DELETE FROM index WHERE woord = 'tuin'; DELETE FROM index")
                .number(),
            platform::kSyntaxError);
  EXPECT_EQ(Rows(*store_, "index"), 2);
  ASSERT_OK(store_->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)",
                            {std::string("/site/a.htm"), std::string("12")}));
  EXPECT_EQ(Rows(*store_, "inhoud"), 1);
  // Delete with a star is accepted alongside the plain DELETE FROM used elsewhere.
  ASSERT_OK(store_->Execute("Delete * FROM index"));
  EXPECT_EQ(Rows(*store_, "index"), 0);
  EXPECT_THAT(Search(*store_, "woord LIKE '*'"), IsEmpty());
  std::int64_t count = 0;
  EXPECT_FALSE(store_->CountRows("nergens", &count).ok());
}

TEST_P(StoreContractTest, TransactionsReachOtherConnectionsOnlyWhenCommitted) {
  // With nothing begun, ending a transaction is a failure of its own and not a silent success.
  EXPECT_EQ(store_->CommitTrans().number(), platform::kNoTransaction);
  EXPECT_EQ(store_->Rollback().number(), platform::kNoTransaction);
  std::unique_ptr<IndexStore> other = OpenAgain();

  ASSERT_OK(store_->BeginTrans());
  // Transactions do not nest. The refusal leaves the first one open, since the pair added next can
  // still be rolled back.
  EXPECT_EQ(store_->BeginTrans().number(), platform::kNotSupported);
  ASSERT_OK(store_->AddIndexPairs("/site/a.htm", {"tuin"}));
  EXPECT_EQ(Rows(*store_, "index"), 1);  // its own changes
  // The other connection can read while the transaction is open, and sees the state before it.
  EXPECT_EQ(Rows(*other, "index"), 0);
  ASSERT_OK(store_->Rollback());
  EXPECT_EQ(Rows(*store_, "index"), 0);

  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin"}));
  EXPECT_EQ(Search(*other, "woord LIKE 'tuin'"), (CrosstabRows{{"/site/a.htm", {"tuin"}}}));
}

// A replacement wraps ordinary transactions: they commit inside it, yet other connections keep the
// old content until CommitReplacement.
TEST_P(StoreContractTest, AReplacementReachesOtherConnectionsAsOneChange) {
  ASSERT_OK(AddPairs(*store_, "/site/old.htm", {"oud"}));
  std::unique_ptr<IndexStore> other = OpenAgain();
  const CrosstabRows before = {{"/site/old.htm", {"oud"}}};

  // The rollback has to come first. It puts back the old content, so the second round starts from
  // the same state; after a commit, before would no longer hold.
  for (const bool commit : {false, true}) {
    ASSERT_OK(store_->BeginReplacement());
    EXPECT_TRUE(store_->ReplacementOpen());
    ASSERT_OK(store_->Execute("Delete * FROM index"));
    // AddPairs commits its own transaction here, and the next check shows that this commit does
    // not reach the other connection.
    ASSERT_OK(AddPairs(*store_, "/site/new.htm", {"nieuw"}));
    EXPECT_EQ(Search(*other, "woord LIKE '*'"), before);
    ASSERT_OK(store_->BeginTrans());
    // The refused commit leaves the replacement open, so it can still be ended either way once the
    // inner transaction is gone.
    EXPECT_FALSE(store_->CommitReplacement().ok());  // a transaction is open inside it
    ASSERT_OK(store_->Rollback());
    ASSERT_OK(commit ? store_->CommitReplacement() : store_->RollbackReplacement());
    EXPECT_FALSE(store_->ReplacementOpen());
    const CrosstabRows after = {{"/site/new.htm", {"nieuw"}}};
    EXPECT_EQ(Search(*other, "woord LIKE '*'"), commit ? after : before);
  }
}

TEST_P(StoreContractTest, AReadOnlyStoreReadsAndRefusesEveryWrite) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin"}));
  ASSERT_OK(store_->Close());
  std::unique_ptr<IndexStore> reader = OpenAgain(OpenMode::kReadOnly);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Search(*reader, "woord LIKE 'tuin'"), (CrosstabRows{{"/site/a.htm", {"tuin"}}}));

  // Only the kind of failure is fixed here, not one number, as engines may report a refused write
  // differently.
  EXPECT_TRUE(platform::IsEngineFailureNumber(
      reader->Execute("DELETE FROM index").number()));
  EXPECT_FALSE(reader->AddIndexPairs("/site/b.htm", {"boom"}).ok());
  EXPECT_FALSE(reader->DeleteIndexDocument("/site/a.htm", false).ok());
  std::unique_ptr<Recordset> cursor;
  ASSERT_OK(reader->OpenTable("verbodenwoord", &cursor));
  EXPECT_FALSE(AddRow(*cursor, {{"noway", std::string("het")}}).ok());
  cursor.reset();
  platform::TableDef table("extra");
  table.AppendField(table.CreateField("naam", platform::FieldType::kText));
  EXPECT_FALSE(reader->AppendTableDef(&table).ok());
  // Starts as true so that the call itself has to clear it. Its status is dropped, because the
  // flag alone is what a caller goes by.
  bool deferred = true;
  (void)reader->DeferWordIndexes(&deferred);
  EXPECT_FALSE(deferred);

  // Nobody wrote meanwhile: the read stands.
  EXPECT_TRUE(reader->ConfirmRead().ok());
  ASSERT_OK(reader->Close());
  // A new writer looks for traces of the refused calls: the first pair is still there, no word was
  // added and table extra does not exist.
  std::unique_ptr<IndexStore> writer = OpenAgain();
  EXPECT_EQ(Rows(*writer, "index"), 1);
  EXPECT_EQ(Rows(*writer, "verbodenwoord"), 0);
  std::unique_ptr<Recordset> extra;
  EXPECT_EQ(writer->OpenTable("extra", &extra).number(), platform::kTableNotFound);
}

TEST_P(StoreContractTest, AfterCloseEveryCallFailsAndAnOpenTransactionIsTakenBack) {
  std::unique_ptr<Recordset> rows;
  // Opened before the close, so that the list below can show what happens to a recordset that
  // outlives its store's connection.
  ASSERT_OK(store_->OpenRecordset("SELECT * FROM verbodenwoord", RecordsetType::kDynaset, {},
                                  &rows));
  ASSERT_OK(store_->BeginTrans());
  ASSERT_OK(store_->AddIndexPairs("/site/a.htm", {"tuin"}));
  ASSERT_OK(store_->Close());

  std::int64_t count = 0;
  std::unique_ptr<Recordset> table;
  std::vector<std::string> words;
  // The calls run while the list is being built, in the order written, and their results are
  // compared afterwards. Each must answer with kDatabaseClosed and not with a failure of its own,
  // such as a missing transaction.
  const std::vector<std::pair<const char*, Status>> calls = {
      {"Execute", store_->Execute("DELETE FROM index")},
      {"OpenTable", store_->OpenTable("index", &table)},
      {"CountRows", store_->CountRows("index", &count)},
      {"BeginTrans", store_->BeginTrans()},
      {"IndexWordsOfDocument", store_->IndexWordsOfDocument("/site/a.htm", &words)},
      {"AddNew on an open recordset", rows->AddNew()},
  };
  for (const auto& [call, status] : calls) {
    EXPECT_EQ(status.number(), platform::kDatabaseClosed) << call << ": " << status.ToString();
  }
  rows.reset();
  // The pair was added in a transaction still open at Close, so it is gone.
  EXPECT_EQ(Rows(*OpenAgain(), "index"), 0);
}

// --- The paths of table index ---------------------------------------------

TEST_P(StoreContractTest, PairPathsGiveWhatTheirStatementsGive) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin", "Huis", "boom"}));
  ASSERT_OK(AddPairs(*store_, "/site/b.htm", {"TUIN"}));
  std::vector<std::string> words;
  ASSERT_OK(store_->IndexWordsOfDocument("/site/a.htm", &words));
  EXPECT_THAT(words, UnorderedElementsAre("tuin", "Huis", "boom"));
  // The list still holds three words from the previous call, so this also shows that the call
  // replaces its content and does not add to it.
  ASSERT_OK(store_->IndexWordsOfDocument("/site/A.htm", &words));  // bestand is exact
  EXPECT_THAT(words, IsEmpty());

  ASSERT_OK(store_->DeleteIndexWord("Tuin"));  // woord is not
  // Both tuin and TUIN are deleted, across documents. That was the last word of b.htm, so its row
  // disappears from the crosstab.
  EXPECT_EQ(Search(*store_, "woord LIKE '*'"), (CrosstabRows{{"/site/a.htm", {"boom", "Huis"}}}));

  bool kept = false;
  std::unordered_map<std::string, std::int64_t> times;
  // Asked for the answer in kept: a store may do without document times, and then the rest of the
  // test does not apply.
  ASSERT_OK(store_->DocumentTimes(&times, &kept));
  if (!kept) GTEST_SKIP() << "this store keeps no document times";
  // The value is too long for a double to hold exactly, so a store that passed times through
  // floating point would fail the comparison.
  ASSERT_OK(store_->RecordDocumentTime("/site/a.htm", 1700000000123456789));
  std::optional<std::int64_t> time;
  ASSERT_OK(store_->DocumentTime("/site/a.htm", &time, &kept));
  EXPECT_EQ(time, 1700000000123456789);
  // With keep_time the pairs go but the time stays; the second deletion, without it, removes the
  // time even though no pairs are left.
  ASSERT_OK(store_->DeleteIndexDocument("/site/a.htm", /*keep_time=*/true));
  ASSERT_OK(store_->DocumentTime("/site/a.htm", &time, &kept));
  EXPECT_EQ(time, 1700000000123456789);
  ASSERT_OK(store_->DeleteIndexDocument("/site/a.htm", /*keep_time=*/false));
  ASSERT_OK(store_->DocumentTime("/site/a.htm", &time, &kept));
  EXPECT_EQ(time, std::nullopt);
  EXPECT_EQ(Rows(*store_, "index"), 0);
  ASSERT_OK(store_->DocumentTimes(&times, &kept));
  EXPECT_THAT(times, IsEmpty());
}

// What a run reads of every document at its start, row by row, gives what
// the statements and the gathered times give, on every store, and what the
// plain statements behind them give on the same store.
TEST_P(StoreContractTest, RecordedSizesAndTimesComeAsTheirStatementsGiveThem) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin"}));
  ASSERT_OK(AddPairs(*store_, "/site/b.htm", {"boom"}));
  const std::string insert = "INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)";
  ASSERT_OK(store_->Execute(insert, {Value(std::string("/site/a.htm")), Value(std::string("120"))}));
  // A row without a reference is left out; a number comes as the column's text.
  ASSERT_OK(store_->Execute(insert, {Value(), Value(std::string("7"))}));
  // The size is bound as the integer 33 and expected back as the text 33.
  ASSERT_OK(store_->Execute(insert, {Value(std::string("/site/b.htm")), Value(std::int64_t{33})}));
  ASSERT_OK(store_->Execute(insert, {Value(std::string("/site/c d.htm")), Value()}));

  using Rows = std::vector<std::pair<std::string, Value>>;
  // With generic set, the qualified call skips the engine's override and runs the version in
  // IndexStore, so both are held to the same rows.
  const auto sizes = [&](bool generic) {
    Rows rows;
    const auto each = [&](std::string_view bestand, const Value& grootte) {
      // The reference arrives as a view, so it is copied into a string that outlasts the callback.
      rows.emplace_back(std::string(bestand), grootte);
    };
    const Status status = generic ? store_->IndexStore::ReadRecordedSizes(each)
                                  : store_->ReadRecordedSizes(each);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return rows;
  };
  const Rows expected = {{"/site/a.htm", Value(std::string("120"))},
                         {"/site/b.htm", Value(std::string("33"))},
                         {"/site/c d.htm", Value()}};
  EXPECT_EQ(sizes(false), expected);
  EXPECT_EQ(sizes(true), expected);

  bool kept = false;
  std::unordered_map<std::string, std::int64_t> gathered;
  ASSERT_OK(store_->DocumentTimes(&gathered, &kept));
  if (!kept) GTEST_SKIP() << "this store keeps no document times";
  ASSERT_OK(store_->RecordDocumentTime("/site/a.htm", 1700000000123456789));
  // A negative time must come back unchanged, so it cannot serve as a mark for no time.
  ASSERT_OK(store_->RecordDocumentTime("/site/b.htm", -5));
  ASSERT_OK(store_->DocumentTimes(&gathered, &kept));
  for (const bool generic : {false, true}) {
    std::unordered_map<std::string, std::int64_t> times;
    bool times_kept = false;
    const auto each = [&](std::string_view bestand, std::int64_t time) {
      // emplace refuses a key it already has, which catches a document reported twice; the map
      // comparison alone would miss that.
      EXPECT_TRUE(times.emplace(std::string(bestand), time).second) << bestand << " twice";
    };
    ASSERT_OK(generic ? store_->IndexStore::ReadDocumentTimes(each, &times_kept)
                      : store_->ReadDocumentTimes(each, &times_kept));
    EXPECT_TRUE(times_kept);
    EXPECT_EQ(times, gathered) << (generic ? "generic" : "own");
  }
  // Without this, two empty maps would pass the comparisons above.
  EXPECT_EQ(gathered.size(), 2u);
}

TEST_P(StoreContractTest, IndexWordsComeInWordOrderAndByLetter) {
  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin", "boom", "Appel"}));
  ASSERT_OK(AddPairs(*store_, "/site/b.htm", {"Tuin", "taart"}));
  std::unique_ptr<Recordset> words;
  ASSERT_OK(store_->OpenIndexWords("", &words));
  std::vector<std::string> all = platform::Column(*words);
  // Only a lower bound is asked, and as an ASSERT, because front() on an empty list is undefined.
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all.front(), "Appel");
  ASSERT_OK(store_->OpenIndexWords("T", &words));
  std::vector<std::string> t = platform::Column(*words);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t.front(), "taart");
  // tuin and Tuin are equal to the index, so their order is left open and the words are compared
  // after folding case.
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_EQ(platform::FoldCase(t[i]), "tuin");
  // Refused are two letters, a digit and a letter outside ASCII: the argument must be a single
  // plain letter.
  for (const char* letter : {"ab", "1", "é"}) {
    EXPECT_EQ(store_->OpenIndexWords(letter, &words).number(), platform::kSyntaxError) << letter;
  }
}

TEST_P(StoreContractTest, ABulkLoadDefersOnlyOnAnEmptyIndexAndSearchesAlike) {
  std::unique_ptr<IndexStore> other = OpenAgain();
  bool deferred = false;
  ASSERT_OK(store_->DeferWordIndexes(&deferred));
  ASSERT_TRUE(deferred);
  EXPECT_TRUE(store_->WordIndexesDeferred());
  bool also = true;
  // Being second is not a failure: the call succeeds and clears the flag, which starts as true for
  // that reason.
  ASSERT_OK(other->DeferWordIndexes(&also));  // one connection at a time
  EXPECT_FALSE(also);

  ASSERT_OK(AddPairs(*store_, "/site/a.htm", {"tuin", "boom"}));
  ASSERT_OK(AddPairs(*store_, "/site/b.htm", {"Tuin"}));
  const CrosstabRows expected = {{"/site/a.htm", {"tuin"}}, {"/site/b.htm", {"Tuin"}}};
  // Searches from another connection must be right while the indexes are deferred, and give the
  // same rows after they are restored.
  EXPECT_EQ(Search(*other, "woord LIKE 'tuin'"), expected);
  ASSERT_OK(store_->RestoreWordIndexes());
  EXPECT_FALSE(store_->WordIndexesDeferred());
  EXPECT_EQ(Search(*other, "woord LIKE 'tuin'"), expected);
  EXPECT_EQ(Rows(*other, "index"), 3);

  // Again a success with the flag cleared: a caller has to look at deferred, not at the status,
  // before it counts on the bulk load.
  ASSERT_OK(store_->DeferWordIndexes(&deferred));  // the table holds rows now
  EXPECT_FALSE(deferred);
  EXPECT_FALSE(store_->WordIndexesDeferred());
}

}  // namespace
}  // namespace quorvel::testing
