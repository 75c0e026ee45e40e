/*
 * Drives the PostgreSQL index store through its public calls against a running server and checks
 * the rows, failure numbers and visibility that come back. A test usually creates a fresh index
 * through the fixture, changes it through one store, and reads it again through a second store, an
 * administrator's connection or the short helpers below. Creation comes first, since opening an
 * address without an index fails. Several tests depend on the order of opens and commits: what a
 * reader sees is fixed by when its snapshot began or by which transaction, batch or replacement
 * has been committed.
 */
#include "platform/pg/server_store.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/pg/testing/server_fixture.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform::pg {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using quorvel::testing::ServerStoreTest;

// Evaluates the expression once, keeps the Status in a local so that its text can go into the
// failure message, and lets the test go on. The do/while wrapper makes the macro one statement, so
// it also works as the body of an if or a loop.
#define EXPECT_OK(expression)                          \
  do {                                                 \
    const ::quorvel::platform::Status s_ = (expression); \
    EXPECT_TRUE(s_.ok()) << s_.ToString();             \
  } while (0)
// As EXPECT_OK, but a failure returns from the enclosing function. ASSERT_TRUE returns no value,
// so this fits the void test bodies and cannot be used in Select or Crosstab, which return
// results.
#define ASSERT_OK(expression)                          \
  do {                                                 \
    const ::quorvel::platform::Status s_ = (expression); \
    ASSERT_TRUE(s_.ok()) << s_.ToString();             \
  } while (0)

// Runs a query as a snapshot and hands back its rows as text, one string a row. A failed query is
// recorded as a test failure before the empty vector is returned, so a test that expects no rows
// cannot pass on an error. The sql may also be a bare table name.
std::vector<std::string> Select(Store& store, const std::string& sql, const std::vector<Value>& parameters = {}) {
  std::unique_ptr<Recordset> rows;
  const Status status = store.OpenRecordset(sql, RecordsetType::kSnapshot, parameters, &rows);
  EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
  return status.ok() ? Column(*rows) : std::vector<std::string>{};
}

// Walks the crosstab of a search to its end and copies every row as document name and matching
// words. The class is written platform::Crosstab because this function's own name hides it.
CrosstabRows Crosstab(Store& store, const std::string& criteria) {
  std::unique_ptr<platform::Crosstab> crosstab;
  const Status status = store.OpenCrosstab(SearchQuery(criteria), &crosstab);
  EXPECT_TRUE(status.ok()) << criteria << ": " << status.ToString();
  CrosstabRows rows;
  // The status is tested first: after a failed open there may be no crosstab to ask for its end.
  while (status.ok() && !crosstab->AtEnd()) {
    rows.emplace_back(crosstab->RowHeading(), crosstab->RowValues());
    EXPECT_OK(crosstab->MoveNext());
  }
  return rows;
}

// Inserts the pairs one statement at a time, so the rows go in in the order of the list, which the
// cursor test relies on. The words travel as parameters and need no quoting in the SQL. No woordID
// is given, which leaves that column null.
void AddPairs(Store& store, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [woord, bestand] : pairs) {
    EXPECT_OK(store.Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)", {woord, bestand}));
  }
}

// Takes one address through its states: nothing there, an index there, and for comparison a
// database that exists but holds something else. Each has its own failure number, so a caller can
// tell whether to create an index or to leave the database alone.
TEST_F(ServerStoreTest, OpenTellsAMissingIndexFromAForeignDatabase) {
  std::unique_ptr<ServerStore> store;
  EXPECT_EQ(ServerStore::Open(IndexerAddress(), &store).number(), kCouldNotFindFile);

  auto created = CreateIndex();
  ASSERT_NE(created, nullptr);
  // Create does not overwrite: on an address that already has an index it fails, and the Open
  // after it shows that the index is still usable.
  EXPECT_EQ(ServerStore::Create(IndexerAddress(), &store).number(), kDatabaseExists);
  EXPECT_OK(ServerStore::Open(IndexerAddress(), &store));

  // A database with tables of another program's, among them one of ours.
  ASSERT_OK(cluster_->CreateDatabase("foreign_tables"));
  ASSERT_OK(cluster_->AdminSql("foreign_tables", "CREATE TABLE htmlcode(html text); CREATE TABLE inhoud(x int);"));
  const Status foreign =
      ServerStore::Open(cluster_->Address(quorvel::testing::kIndexerRole, "foreign_tables"), &store);
  // Having one table name in common is not enough to be taken for an index. The message has to
  // name the database so that the user can see which one was refused.
  EXPECT_EQ(foreign.number(), kNotAnIndexDatabase);
  EXPECT_THAT(foreign.description(), HasSubstr("foreign_tables"));
}

// Covers table and index definitions first, then the life of an editable cursor, and last what
// Close does to unfinished work. The later expectations build on the edits before them: the row
// "een" is deleted and "drie" gets woordID 42.
TEST_F(ServerStoreTest, DefinitionsAndCursorsKeepTheirContract) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  TableDef empty("leeg");
  EXPECT_EQ(store->AppendTableDef(&empty).number(), kNoFields);
  // The name pairs belongs to a table the store keeps for itself, so a definition may not take it,
  // although the definition has a field and would otherwise be complete.
  TableDef reserved("pairs");
  reserved.AppendField(reserved.CreateField("x", FieldType::kLong));
  EXPECT_EQ(store->AppendTableDef(&reserved).number(), kNotSupported);
  TableDef extra("extra");
  extra.AppendField(extra.CreateField("naam", FieldType::kText));
  ASSERT_OK(store->AppendTableDef(&extra));
  // Appending a definition whose table already exists is refused rather than ignored.
  EXPECT_EQ(store->AppendTableDef(&extra).number(), kNotSupported);
  EXPECT_EQ(extra.AppendIndex(extra.CreateIndex("leeg")).number(), kNoFields);
  IndexDef by_name = extra.CreateIndex("naam");
  // Field names match without regard to case: NAAM finds the field naam, and the index is
  // accepted.
  by_name.AppendField(by_name.CreateField("NAAM"));
  EXPECT_OK(extra.AppendIndex(by_name));

  AddPairs(*store, {{"een", "a.htm"}, {"twee", "b.htm"}, {"drie", "c.htm"}});
  std::unique_ptr<Recordset> rows;
  ASSERT_OK(store->OpenRecordset("index", RecordsetType::kDynaset, {}, &rows));
  // The three fields are woord, bestand and woordID. The rowid that other queries can ask for is
  // not among them.
  EXPECT_EQ(rows->FieldCount(), 3);
  EXPECT_EQ(rows->FieldName(2), "woordID");
  EXPECT_THAT(Column(*rows), ElementsAre("een", "twee", "drie"));  // in the order added
  // Reading the column has moved the cursor through the rows, so it is placed explicitly before a
  // field is read. The last row is "drie", the third pair added.
  ASSERT_OK(rows->MoveLast());
  EXPECT_EQ(rows->Field("WOORD"), Value(std::string("drie")));
  long count = 0;
  ASSERT_OK(rows->RecordCount(&count));
  EXPECT_EQ(count, 3);
  // A change goes through Edit, SetField and Update in that order. The result is checked with a
  // separate query, so it has to be in the database and not merely in the cursor.
  ASSERT_OK(rows->Edit());
  ASSERT_OK(rows->SetField("woordID", std::int64_t{42}));
  ASSERT_OK(rows->Update());
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE woordID = ?", {std::int64_t{42}}), ElementsAre("drie"));
  ASSERT_OK(rows->MoveFirst());
  // Delete leaves the cursor on the place of the deleted row, where fields read as null. MoveNext
  // then goes to "twee", the row after "een", without skipping one.
  ASSERT_OK(rows->Delete());
  EXPECT_TRUE(IsNull(rows->Field(0)));
  ASSERT_OK(rows->MoveNext());
  EXPECT_EQ(rows->Field(0), Value(std::string("twee")));
  // Seek needs a cursor from OpenTable with an index set; a dynaset refuses it.
  EXPECT_EQ(rows->Seek("twee").number(), kNotSupported);

  // Close takes back an open transaction.
  ASSERT_OK(store->BeginTrans());
  ASSERT_OK(store->AddIndexPairs("d.htm", {"vier"}));
  ASSERT_OK(store->Close());
  // Reads through a new connection: "vier" was added inside the open transaction and is gone,
  // while the edit and the delete made outside it have stayed.
  auto reopened = OpenStore(IndexerAddress());
  ASSERT_NE(reopened, nullptr);
  EXPECT_THAT(Select(*reopened, "SELECT woord FROM index ORDER BY woord"), ElementsAre("drie", "twee"));
}

// Pins down the comparison rules: words match with A to Z folded, document names match byte for
// byte, and LIKE follows the wildcards of the programs instead of those of SQL.
TEST_F(ServerStoreTest, WordsCompareWithoutCaseAndDocumentsExactly) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  AddPairs(*store, {{"Index", "a.htm"}, {"index", "A.htm"}, {"caf\xc3\xa9", "b.htm"}, {"page7", "b.htm"}});

  // INDEX finds both spellings of the word. The two documents differ only in case, yet remain
  // separate and sort by byte value, so "A.htm" comes before "a.htm".
  EXPECT_THAT(Select(*store, "SELECT bestand FROM index WHERE woord = 'INDEX' ORDER BY bestand"),
              ElementsAre("A.htm", "a.htm"));
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE bestand = ?", {std::string("A.htm")}),
              ElementsAre("index"));
  // Only A to Z fold: the server's locale does not decide.
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE woord = 'CAF\xc3\x89'"), ElementsAre());
  // CAF folds to caf and the bytes of the accented letter are the same on both sides, so this
  // matches. With the capital accented letter above, those bytes differ and nothing is found.
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE woord = 'CAF\xc3\xa9'"), ElementsAre("caf\xc3\xa9"));
  // The pattern language of the programs: % and _ are ordinary.
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE woord LIKE 'PAGE#'"), ElementsAre("page7"));
  // If % were a wildcard this would find page7. In the query before it, # stands for one digit,
  // here the 7.
  EXPECT_THAT(Select(*store, "SELECT woord FROM index WHERE woord LIKE 'pag%'"), ElementsAre());
  // The range h to j takes in the i of both spellings. DISTINCT counts them as one word, and which
  // spelling stands for it is left open, hence AnyOf.
  EXPECT_THAT(Select(*store, "SELECT DISTINCT woord FROM index WHERE woord LIKE ?", {std::string("[h-j]*")}),
              ElementsAre(::testing::AnyOf("Index", "index")));
  std::int64_t count = 0;
  EXPECT_OK(store->CountRows("index", &count));
  EXPECT_EQ(count, 4);
}

// Index is a view over the store's own tables, and plain INSERT, UPDATE and DELETE statements on
// it must work for someone who does not go through the store. The store then has to read the
// outcome as if it had made the changes itself.
TEST_F(ServerStoreTest, TheIndexViewBehavesAsATableForOutsideTools) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  AddPairs(*store, {{"alpha", "a.htm"}, {"beta", "a.htm"}});
  // What an administrator types into psql.
  ASSERT_OK(cluster_->AdminSql(database_,
                               "INSERT INTO index (woord, bestand, \"woordID\") VALUES ('gamma', 'c.htm', 7);"
                               "UPDATE index SET bestand = 'b.htm' WHERE woord = 'BETA';"
                               "DELETE FROM index WHERE woord = 'alpha';"));
  // PostgreSQL folds unquoted names to lower case, which is why the administrator's statement
  // quotes woordID; the store's dialect takes it bare. The row beta was never given a woordID, so
  // coalesce turns its null into 0. That beta was updated at all shows that 'BETA' matches it in
  // outside SQL too.
  EXPECT_THAT(Select(*store, "SELECT woord || '@' || bestand || '@' || coalesce(woordID, 0) FROM index ORDER BY woord"),
              ElementsAre("beta@b.htm@0", "gamma@c.htm@7"));
  // The rowid is the store's to hand out: an insert that brings its own is refused.
  const Status refused = cluster_->AdminSql(database_, "INSERT INTO index (woord, bestand, rowid) VALUES ('x', 'y', 5)");
  EXPECT_FALSE(refused.ok());
}

// Exercises the cursor that OpenTable gives, the kind that can be ordered by an index and can seek
// in it. The table inhoud stands for exact document names, verbodenwoord for words compared
// without case.
TEST_F(ServerStoreTest, TableCursorsSeekByTheirIndexAndEdit) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  std::unique_ptr<Recordset> inhoud;
  ASSERT_OK(store->OpenTable("inhoud", &inhoud));
  for (const char* bestand : {"b.htm", "A.htm", "a.htm"}) {
    ASSERT_OK(inhoud->AddNew());
    ASSERT_OK(inhoud->SetField("bestand", std::string(bestand)));
    ASSERT_OK(inhoud->SetField("grootte", std::string("10")));
    ASSERT_OK(inhoud->Update());
  }
  // Setting the index puts the rows in its order. They were added as b, A, a and come back as A,
  // a, b.
  ASSERT_OK(inhoud->SetIndex("bestand"));
  EXPECT_THAT(Column(*inhoud), ElementsAre("A.htm", "a.htm", "b.htm"));

  ASSERT_OK(inhoud->Seek("a.htm"));
  ASSERT_FALSE(inhoud->NoMatch());
  EXPECT_EQ(inhoud->Field("bestand"), Value(std::string("a.htm")));
  ASSERT_OK(inhoud->Edit());
  ASSERT_OK(inhoud->SetField("grootte", std::string("99")));
  ASSERT_OK(inhoud->Update());
  // Seek compares documents exactly, so B.HTM does not find b.htm. A miss sets NoMatch and leaves
  // the cursor at the end, with no row that could be edited by mistake.
  ASSERT_OK(inhoud->Seek("B.HTM"));
  EXPECT_TRUE(inhoud->NoMatch());
  EXPECT_TRUE(inhoud->AtEnd());
  // The unique index of inhoud refuses a second row of a document.
  ASSERT_OK(inhoud->AddNew());
  ASSERT_OK(inhoud->SetField("bestand", std::string("b.htm")));
  // The duplicate shows up at Update, when the row is sent, and not at AddNew or SetField.
  EXPECT_EQ(inhoud->Update().number(), kDuplicateKey);
  EXPECT_EQ(inhoud->SetField("nosuch", std::string("x")).number(), kUnknownField);

  // The refused insert has done no harm to the cursor: it can still find the first b.htm and
  // delete it. Two rows remain, with 99 in the one edited above.
  ASSERT_OK(inhoud->Seek("b.htm"));
  ASSERT_OK(inhoud->Delete());
  EXPECT_THAT(Select(*store, "SELECT bestand || '=' || grootte FROM inhoud ORDER BY bestand"),
              ElementsAre("A.htm=10", "a.htm=99"));

  // Word columns seek without regard to case; an index the table lacks fails.
  std::unique_ptr<Recordset> verboden;
  ASSERT_OK(store->OpenTable("verbodenwoord", &verboden));
  ASSERT_OK(verboden->AddNew());
  ASSERT_OK(verboden->SetField("noway", std::string("The")));
  ASSERT_OK(verboden->Update());
  // A wrong index name is reported by SetIndex itself, and the right name can be set on the same
  // cursor afterwards.
  EXPECT_EQ(verboden->SetIndex("nosuch").number(), kIndexNotFound);
  ASSERT_OK(verboden->SetIndex("noway"));
  ASSERT_OK(verboden->Seek("THE"));
  EXPECT_FALSE(verboden->NoMatch());
  std::unique_ptr<Recordset> none;
  // The table pairs does exist in the database, but to callers it has to look the same as a name
  // that does not.
  EXPECT_EQ(store->OpenTable("pairs", &none).number(), kTableNotFound);
  EXPECT_EQ(store->OpenTable("nosuch", &none).number(), kTableNotFound);
}

// A dynaset over table rows can be edited; a snapshot, or a dynaset whose rows are computed,
// cannot. The later counts rest on the one row, "een", that the first part leaves behind.
TEST_F(ServerStoreTest, DynasetsEditAndSnapshotsOnlyRead) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  EXPECT_OK(store->Execute("INSERT INTO verbodenwoord (noway) VALUES (?)", {std::string("de")}));
  EXPECT_OK(store->Execute("INSERT INTO verbodenwoord (noway) VALUES (?)", {std::string("het")}));

  std::unique_ptr<Recordset> rows;
  ASSERT_OK(store->OpenRecordset("SELECT * FROM verbodenwoord", RecordsetType::kDynaset, {}, &rows));
  // SELECT * leaves out the rowid, though the Max(rowid) query further on shows that it may be
  // named explicitly.
  EXPECT_EQ(rows->FieldCount(), 1);
  EXPECT_EQ(rows->FieldName(0), "noway");
  // A newly opened recordset already stands on its first row, so no MoveFirst is needed. One row
  // is changed to "een" and the other deleted, which leaves a single row.
  ASSERT_OK(rows->Edit());
  ASSERT_OK(rows->SetField("noway", std::string("een")));
  ASSERT_OK(rows->Update());
  ASSERT_OK(rows->MoveNext());
  ASSERT_OK(rows->Delete());
  EXPECT_THAT(Select(*store, "verbodenwoord"), ElementsAre("een"));

  std::unique_ptr<Recordset> counted;
  ASSERT_OK(store->OpenRecordset("SELECT Count(*), Max(rowid) FROM verbodenwoord", RecordsetType::kDynaset, {},
                                 &counted));
  EXPECT_EQ(counted->Field(0), Value(std::int64_t{1}));
  // A row of Count and Max belongs to no one row of the table, so there is nothing an edit could
  // be written back to, even though a dynaset was asked for.
  EXPECT_EQ(counted->Edit().number(), kNotUpdatable);

  std::unique_ptr<Recordset> snapshot;
  ASSERT_OK(store->OpenRecordset("SELECT noway FROM verbodenwoord", RecordsetType::kSnapshot, {}, &snapshot));
  EXPECT_EQ(snapshot->Edit().number(), kNotUpdatable);
  EXPECT_EQ(snapshot->AddNew().number(), kNotUpdatable);
  // The query has one placeholder and gets no values. That is reported with its own number.
  EXPECT_EQ(store->OpenRecordset("SELECT noway FROM verbodenwoord WHERE noway = ?", RecordsetType::kSnapshot, {},
                                 &snapshot)
                .number(),
            kTooFewParameters);
  // Two statements in one call are refused as a whole: the query after it still finds "een", so
  // the first DELETE was not carried out either.
  EXPECT_EQ(store->Execute("DELETE FROM verbodenwoord; DELETE FROM htmlcode").number(), kSyntaxError);
  EXPECT_THAT(Select(*store, "verbodenwoord"), ElementsAre("een"));
}

// The search groups the matching pairs by document. The data holds documents and words that differ
// only in case, a word that contains the searched text, words that do not match, and a pair
// without a document.
TEST_F(ServerStoreTest, CrosstabGivesEachDocumentItsMatchingWords) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  AddPairs(*store, {{"zoek", "b.htm"}, {"Zoek", "b.htm"}, {"zoeken", "b.htm"}, {"anders", "b.htm"},
                    {"ZOEK", "A.htm"}, {"zoek", "a.htm"}, {"ander", "c.htm"}});
  // This pair matches the search but its bestand is null. It must not produce a row, so the count
  // below stays at three.
  EXPECT_OK(store->Execute("INSERT INTO [index] (woord) VALUES ('zoek')"));

  const CrosstabRows rows = Crosstab(*store, "( woord LIKE '*zoek*')");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "A.htm");
  EXPECT_EQ(rows[1].first, "a.htm");
  EXPECT_EQ(rows[2].first, "b.htm");
  EXPECT_EQ(rows[2].second.size(), 2u);  // zoek in either case once, and zoeken
  // The words zoek and Zoek of b.htm fall together, and either spelling may be the one that is
  // kept.
  EXPECT_TRUE(EqualsNoCase(rows[2].second[0], "zoek"));
  EXPECT_EQ(rows[2].second[1], "zoeken");
  EXPECT_THAT(Crosstab(*store, "( woord LIKE '*nergens*')"), ElementsAre());

  std::unique_ptr<platform::Crosstab> crosstab;
  // OpenCrosstab takes a TRANSFORM statement and nothing else. A well-formed one with an unknown
  // column fails with a different number.
  EXPECT_EQ(store->OpenCrosstab("SELECT woord FROM index", &crosstab).number(), kSyntaxError);
  EXPECT_EQ(store->OpenCrosstab("TRANSFORM First(index.nosuch) AS x SELECT index.bestand FROM [index] GROUP BY "
                                "index.bestand PIVOT index.nosuch",
                                &crosstab)
                .number(),
            kUnknownField);
}

// Follows the calls that an indexing run makes: adding pairs, listing and deleting words, keeping
// document times, and putting off the indexes on words during a first load. The parts share one
// store, and the deletions in the first half leave it empty, which the deferring in the second
// half needs.
TEST_F(ServerStoreTest, WriterPathsKeepPairsWordsAndTimes) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  // The word een is given twice on purpose. The last word holds a quote, a backslash and braces,
  // which have a meaning of their own in PostgreSQL's array notation and must come back unchanged.
  ASSERT_OK(store->AddIndexPairs("a.htm", {"een", "Twee", "een", "drie\"\\{x}"}));
  ASSERT_OK(store->AddIndexPairs("b.htm", {"twee"}));
  std::vector<std::string> words;
  ASSERT_OK(store->IndexWordsOfDocument("a.htm", &words));
  EXPECT_THAT(words, UnorderedElementsAre("een", "Twee", "drie\"\\{x}"));
  std::int64_t count = 0;
  ASSERT_OK(store->CountRows("index", &count));
  // Four pairs from a.htm and one from b.htm: the repeated een is stored twice, while the list of
  // the document's words above names it once.
  EXPECT_EQ(count, 5);

  std::unique_ptr<Recordset> list;
  // The letter finds words that begin with it in either case, and both spellings are listed. More
  // than one letter is an error, not a longer prefix.
  ASSERT_OK(store->OpenIndexWords("T", &list));
  EXPECT_THAT(Column(*list), UnorderedElementsAre("Twee", "twee"));
  EXPECT_EQ(store->OpenIndexWords("ab", &list).number(), kSyntaxError);

  // Deletes the word in both spellings and from both documents. Afterwards b.htm has no pairs
  // left, and a.htm has een, twice, and the word with the special characters.
  ASSERT_OK(store->DeleteIndexWord("TWEE"));
  ASSERT_OK(store->OpenIndexWords("", &list));
  EXPECT_THAT(Column(*list), ElementsAre("drie\"\\{x}", "een"));

  // This value is too large for a double to hold exactly, so it must pass through as a 64-bit
  // integer. The document c.htm has no pairs at all: a time can be recorded on its own.
  ASSERT_OK(store->RecordDocumentTime("a.htm", 1700000000123456789));
  ASSERT_OK(store->RecordDocumentTime("c.htm", 5));
  std::unordered_map<std::string, std::int64_t> times;
  bool kept = false;
  ASSERT_OK(store->DocumentTimes(&times, &kept));
  EXPECT_TRUE(kept);
  EXPECT_EQ(times.size(), 2u);
  EXPECT_EQ(times["a.htm"], 1700000000123456789);

  // With keep_time the pairs go and the time stays; without it the time goes too and is read back
  // as no value rather than as zero.
  ASSERT_OK(store->DeleteIndexDocument("a.htm", /*keep_time=*/true));
  std::optional<std::int64_t> time;
  ASSERT_OK(store->DocumentTime("a.htm", &time, &kept));
  EXPECT_EQ(time, 1700000000123456789);
  ASSERT_OK(store->DeleteIndexDocument("c.htm", /*keep_time=*/false));
  ASSERT_OK(store->DocumentTime("c.htm", &time, &kept));
  EXPECT_EQ(time, std::nullopt);
  ASSERT_OK(store->CountRows("index", &count));
  // The pairs of b.htm went with the word twee and those of a.htm with the document, so the store
  // is now empty.
  EXPECT_EQ(count, 0);

  // The empty index defers the pairs by word until the restore; pairs go
  // in and are found meanwhile, and a second writer leaves them deferred.
  const std::string pairs_by_word =
      "SELECT count(*) FROM pg_indexes WHERE tablename = 'pairs' AND indexname = 'pairs.word'";
  std::string indexes;
  bool deferred = false;
  EXPECT_OK(store->DeferWordIndexes(&deferred));
  EXPECT_TRUE(deferred);
  EXPECT_TRUE(store->WordIndexesDeferred());
  // Asks the server's own catalogue through the administrator's connection, so the answer does not
  // depend on what the store says of itself.
  ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
  EXPECT_EQ(indexes, "0");
  ASSERT_OK(store->AddIndexPairs("d.htm", {"vier", "vijf"}));
  // The search must give the right answer without the index on words.
  EXPECT_THAT(Crosstab(*store, "woord = 'VIER'"),
              ElementsAre(std::make_pair(std::string("d.htm"), std::vector<std::string>{"vier"})));
  {
    auto other = OpenStore(IndexerAddress());
    ASSERT_NE(other, nullptr);
    ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
    EXPECT_EQ(indexes, "0");  // the load's lock keeps it from building them
  }
  ASSERT_OK(store->RestoreWordIndexes());
  EXPECT_FALSE(store->WordIndexesDeferred());
  ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
  EXPECT_EQ(indexes, "1");

  // An index with rows, and a replacement, defer nothing.
  EXPECT_OK(store->DeferWordIndexes(&deferred));
  // The two pairs of d.htm are now in the index, so there is nothing to gain by deferring and the
  // call succeeds with deferred set to false.
  EXPECT_FALSE(deferred);
  ASSERT_OK(store->BeginReplacement());
  ASSERT_OK(store->Execute("DELETE FROM index"));
  EXPECT_OK(store->DeferWordIndexes(&deferred));
  // The rows were there when the replacement began. Deleting them inside it does not make it a
  // replacement of an empty store.
  EXPECT_FALSE(deferred);
  // The commit makes the emptied index the current one, which is the state the loop below starts
  // from.
  ASSERT_OK(store->CommitReplacement());
  ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
  EXPECT_EQ(indexes, "1");

  // A replacement of the empty store drops them as it begins; the restore
  // inside it reaches readers with its pairs, and one that does not commit
  // leaves them built again.
  for (const bool commit : {false, true}) {
    ASSERT_OK(store->BeginReplacement());
    // They are gone before DeferWordIndexes is called; that call then reports them as deferred.
    ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
    EXPECT_EQ(indexes, "0");
    EXPECT_OK(store->DeferWordIndexes(&deferred));
    EXPECT_TRUE(deferred);
    ASSERT_OK(store->AddIndexPairs("e.htm", {"zes"}));
    ASSERT_OK(store->RestoreWordIndexes());
    EXPECT_FALSE(store->WordIndexesDeferred());
    ASSERT_OK(commit ? store->CommitReplacement() : store->RollbackReplacement());
    ASSERT_OK(cluster_->AdminValue(database_, pairs_by_word, &indexes));
    EXPECT_EQ(indexes, "1") << commit;
    auto other = OpenStore(IndexerAddress());
    ASSERT_NE(other, nullptr);
    EXPECT_OK(other->DeferWordIndexes(&deferred));  // the lock was let go
    // After the rollback the store is empty and another writer may defer; after the commit it
    // holds e.htm and may not. The restore that follows puts the indexes back for the next turn
    // and also succeeds when nothing was deferred.
    EXPECT_EQ(deferred, !commit) << commit;
    ASSERT_OK(other->RestoreWordIndexes());
  }
  EXPECT_THAT(Select(*store, "SELECT bestand FROM index"), ElementsAre("e.htm"));
}

// One store writes while a second, opened beforehand, is asked after each step what it can see.
// Single transactions come first, then a replacement that contains transactions.
TEST_F(ServerStoreTest, TransactionsAndReplacementsReachReadersWhole) {
  auto writer = CreateIndex();
  ASSERT_NE(writer, nullptr);
  auto reader = OpenStore(IndexerAddress());
  ASSERT_NE(reader, nullptr);

  ASSERT_OK(writer->BeginTrans());
  // Transactions do not nest: the second BeginTrans is refused and the first stays open.
  EXPECT_EQ(writer->BeginTrans().number(), kNotSupported);
  ASSERT_OK(writer->AddIndexPairs("a.htm", {"een"}));
  // A failing call inside leaves the transaction and what it did.
  EXPECT_FALSE(writer->Execute("INSERT INTO nosuch (x) VALUES (1)").ok());
  EXPECT_THAT(Select(*reader, "SELECT woord FROM index"), ElementsAre());
  ASSERT_OK(writer->CommitTrans());
  EXPECT_THAT(Select(*reader, "SELECT woord FROM index"), ElementsAre("een"));
  EXPECT_EQ(writer->CommitTrans().number(), kNoTransaction);

  ASSERT_OK(writer->BeginTrans());
  ASSERT_OK(writer->AddIndexPairs("b.htm", {"twee"}));
  ASSERT_OK(writer->Rollback());
  EXPECT_EQ(writer->Rollback().number(), kNoTransaction);

  // A rebuild: emptied and filled in transactions of its own, seen at once.
  ASSERT_OK(writer->BeginReplacement());
  ASSERT_OK(writer->Execute("Delete * FROM index"));
  for (const char* bestand : {"c.htm", "d.htm"}) {
    // Committing one of these inner transactions adds its part to the replacement only. The reader
    // goes on seeing a.htm until the replacement itself is committed.
    ASSERT_OK(writer->BeginTrans());
    ASSERT_OK(writer->AddIndexPairs(bestand, {"drie"}));
    ASSERT_OK(writer->CommitTrans());
  }
  ASSERT_OK(writer->BeginTrans());
  // A replacement cannot be committed over an open transaction. The refusal leaves both open, so
  // the rollback and the later commit work as usual.
  EXPECT_EQ(writer->CommitReplacement().number(), kNotSupported);
  ASSERT_OK(writer->Rollback());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index"), ElementsAre("a.htm"));
  ASSERT_OK(writer->CommitReplacement());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index ORDER BY bestand"), ElementsAre("c.htm", "d.htm"));

  ASSERT_OK(writer->BeginReplacement());
  ASSERT_OK(writer->Execute("DELETE FROM index"));
  ASSERT_OK(writer->RollbackReplacement());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index ORDER BY bestand"), ElementsAre("c.htm", "d.htm"));
}

// A batch gathers several transactions and publishes them together. In contrast to a replacement
// it adds to the index that is there, and Close keeps what its finished parts have done.
TEST_F(ServerStoreTest, ABatchReachesReadersWholeAtItsCommit) {
  auto writer = CreateIndex();
  ASSERT_NE(writer, nullptr);
  auto reader = OpenStore(IndexerAddress());
  ASSERT_NE(reader, nullptr);

  // Parts kept for the batch, a part taken back alone, all seen at once.
  ASSERT_OK(writer->BeginBatch());
  EXPECT_TRUE(writer->BatchOpen());
  for (const char* bestand : {"a.htm", "b.htm", "c.htm"}) {
    ASSERT_OK(writer->BeginTrans());
    ASSERT_OK(writer->AddIndexPairs(bestand, {"een"}));
    // The middle part is rolled back, so of a, b and c only a.htm and c.htm reach the batch.
    ASSERT_OK(std::string(bestand) == "b.htm" ? writer->Rollback() : writer->CommitTrans());
  }
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index"), ElementsAre());
  ASSERT_OK(writer->BeginTrans());
  // An open part blocks the commit of the batch, as an open batch blocks the start of a
  // replacement. Both refusals leave the batch intact.
  EXPECT_EQ(writer->CommitBatch().number(), kNotSupported);
  ASSERT_OK(writer->CommitTrans());
  EXPECT_EQ(writer->BeginReplacement().number(), kNotSupported);
  ASSERT_OK(writer->CommitBatch());
  EXPECT_FALSE(writer->BatchOpen());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index ORDER BY bestand"), ElementsAre("a.htm", "c.htm"));

  // Close keeps the batch's whole parts and takes back the open one.
  ASSERT_OK(writer->BeginBatch());
  ASSERT_OK(writer->BeginTrans());
  ASSERT_OK(writer->AddIndexPairs("d.htm", {"twee"}));
  ASSERT_OK(writer->CommitTrans());
  ASSERT_OK(writer->BeginTrans());
  ASSERT_OK(writer->AddIndexPairs("e.htm", {"drie"}));
  EXPECT_OK(writer->Close());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index ORDER BY bestand"),
              ElementsAre("a.htm", "c.htm", "d.htm"));

  // Inside a replacement a batch adds nothing to it.
  writer = OpenStore(IndexerAddress());
  ASSERT_NE(writer, nullptr);
  ASSERT_OK(writer->BeginReplacement());
  ASSERT_OK(writer->BeginBatch());
  // BeginBatch and CommitBatch both succeed here, so the caller need not know of the replacement,
  // but no batch is opened. The reader still sees the three old documents after CommitBatch; the
  // emptying arrives with CommitReplacement.
  EXPECT_FALSE(writer->BatchOpen());
  ASSERT_OK(writer->Execute("DELETE FROM index"));
  ASSERT_OK(writer->CommitBatch());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index ORDER BY bestand"),
              ElementsAre("a.htm", "c.htm", "d.htm"));
  ASSERT_OK(writer->CommitReplacement());
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM index"), ElementsAre());
}

// The same rule for cursor edits as for failing statements: a duplicate key in the middle of a
// transaction must not cost the rows before it or block those after it.
TEST_F(ServerStoreTest, AFailedEditInsideATransactionTakesBackOnlyItself) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  std::unique_ptr<Recordset> inhoud;
  ASSERT_OK(store->OpenTable("inhoud", &inhoud));
  ASSERT_OK(store->BeginTrans());
  // Each entry has a document and the number its Update should give, 0 for success. The second
  // a.htm collides with the first, and b.htm has to go in regardless.
  const std::pair<const char*, long> rows[] = {{"a.htm", 0}, {"a.htm", kDuplicateKey}, {"b.htm", 0}};
  for (const auto& [bestand, number] : rows) {
    ASSERT_OK(inhoud->AddNew());
    ASSERT_OK(inhoud->SetField("bestand", std::string(bestand)));
    EXPECT_EQ(inhoud->Update().number(), number) << bestand;
  }
  ASSERT_OK(store->AddIndexPairs("a.htm", {"een"}));
  ASSERT_OK(store->CommitTrans());
  auto reader = OpenStore(IndexerAddress());
  ASSERT_NE(reader, nullptr);
  EXPECT_THAT(Select(*reader, "SELECT bestand FROM inhoud ORDER BY bestand"), ElementsAre("a.htm", "b.htm"));
  EXPECT_THAT(Select(*reader, "SELECT woord FROM index"), ElementsAre("een"));
}

// The way a password reaches the server: libpq's password file, named
// in the address or by PGPASSFILE, never the address itself.
TEST_F(ServerStoreTest, APasswordComesFromThePasswordFile) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  const std::string hba = (cluster_->folder() / "data" / "pg_hba.conf").string();
  const std::string rules = quorvel::testing::Slurp(hba);
  {
    std::ofstream out(hba, std::ios::trunc);
    // The server uses the first line of pg_hba.conf that fits a connection, so the rule that
    // demands a password goes before the existing ones. The block closes the file, and so writes
    // it out, before the server is told to read it again.
    out << "host all quorvel_secret 127.0.0.1/32 scram-sha-256\n" << rules;
  }
  // The role gets its reading rights by membership of the web role, so a refusal further on can be
  // put down to the password.
  ASSERT_OK(cluster_->AdminSql("postgres", "CREATE ROLE quorvel_secret LOGIN PASSWORD 'Wachtwoord-42'; "
                                           "GRANT " + std::string(quorvel::testing::kWebRole) +
                                               " TO quorvel_secret; SELECT pg_reload_conf();"));
  quorvel::testing::TempFolder home("pgpass");
  const std::string passfile = home.File("pgpass");
  // The fields are host, port, database, user and password; the star fits any database.
  home.Write("pgpass", "127.0.0.1:" + std::to_string(cluster_->port()) + ":*:quorvel_secret:Wachtwoord-42\n");
  // On Unix libpq ignores a password file that group or others can read, so the rights are
  // narrowed to the owner.
  std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string address =
      "postgresql://quorvel_secret@127.0.0.1:" + std::to_string(cluster_->port()) + "/" + database_;

  // Points at a file that is not there, so that a password file of the person running the test
  // cannot let the first connection in. The open with passfile in the address then has to work in
  // spite of this setting.
  quorvel::testing::ScopedEnv no_file("PGPASSFILE", home.File("none"));
  std::unique_ptr<ServerStore> web;
  const Status refused = ServerStore::Open(address, &web, OpenMode::kReadOnly);
  EXPECT_EQ(refused.number(), kServerAccessDenied) << refused.ToString();
  EXPECT_OK(ServerStore::Open(address + "?passfile=" + passfile, &web, OpenMode::kReadOnly));
  {
    quorvel::testing::ScopedEnv file("PGPASSFILE", passfile);
    EXPECT_OK(ServerStore::Open(address, &web, OpenMode::kReadOnly));
    EXPECT_THAT(Select(*web, "SELECT count(*) FROM inhoud"), ElementsAre("0"));
  }
  // The temporary stream is closed at the end of this statement, so the old rules are on disk
  // before the reload.
  std::ofstream(hba, std::ios::trunc) << rules;
  ASSERT_OK(cluster_->AdminSql("postgres", "SELECT pg_reload_conf()"));
}

// The web search's stores through pgbouncer in transaction pooling: each
// search is one transaction, so any server connection of the pool serves
// it, and two searches at once each keep their own snapshot.
TEST_F(ServerStoreTest, SearchesPassThroughAPoolerInTransactionMode) {
  auto writer = CreateIndex();
  ASSERT_NE(writer, nullptr);
  ASSERT_OK(writer->AddIndexPairs("a.htm", {"zoek"}));
  ASSERT_OK(cluster_->StartPooler());
  // The two readers are opened on either side of the second document. Their snapshots date from
  // the open: the first finds one document, the second two, although both search after the two
  // were added.
  auto first = OpenStore(cluster_->PoolerAddress(quorvel::testing::kWebRole, database_), OpenMode::kReadOnly);
  ASSERT_NE(first, nullptr);
  ASSERT_OK(writer->AddIndexPairs("b.htm", {"zoek"}));
  auto second = OpenStore(cluster_->PoolerAddress(quorvel::testing::kWebRole, database_), OpenMode::kReadOnly);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Crosstab(*first, "( woord LIKE '*zoek*')").size(), 1u);
  EXPECT_EQ(Crosstab(*second, "( woord LIKE '*zoek*')").size(), 2u);
  // A second query on the same store still gets the older snapshot, so the pooler has not moved it
  // to another transaction in between.
  EXPECT_THAT(Select(*first, "SELECT bestand FROM index"), ElementsAre("a.htm"));
  EXPECT_EQ(first->Execute("DELETE FROM inhoud").number(), kEngineReadOnly);
  EXPECT_OK(first->Close());
  EXPECT_OK(second->Close());
}

// Writers take turns from BeginTrans on, not just when they touch the same rows: the second waits
// there until the first commits, and then both documents are in.
TEST_F(ServerStoreTest, TwoWritersWaitForEachOther) {
  auto first = CreateIndex();
  ASSERT_NE(first, nullptr);
  auto second = OpenStore(IndexerAddress());
  ASSERT_NE(second, nullptr);
  ASSERT_OK(first->BeginTrans());
  ASSERT_OK(first->AddIndexPairs("a.htm", {"een"}));
  // Atomic because this thread reads it while the other may be writing it. The Status beside it
  // needs no such care, since it is read after the join.
  std::atomic<bool> begun{false};
  Status waited;
  std::thread other([&]() {
    waited = second->BeginTrans();
    begun = true;
    if (waited.ok()) waited = second->AddIndexPairs("b.htm", {"twee"});
    if (waited.ok()) waited = second->CommitTrans();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(begun) << "the second writer did not wait for the first";
  // This has to come before the join: the other thread is waiting for this commit, and joining
  // first would block both for good.
  ASSERT_OK(first->CommitTrans());
  other.join();
  EXPECT_OK(waited);
  EXPECT_THAT(Select(*first, "SELECT bestand FROM index ORDER BY bestand"), ElementsAre("a.htm", "b.htm"));
}

// Keeps two kinds of refusal apart. A store opened read-only turns writes down with
// kEngineReadOnly; the same role opened for writing gets as far as the server, whose refusal
// arrives as kServerAccessDenied.
TEST_F(ServerStoreTest, TheWebRoleReadsOneSnapshotAndWritesNothing) {
  auto writer = CreateIndex();
  ASSERT_NE(writer, nullptr);
  ASSERT_OK(writer->AddIndexPairs("a.htm", {"een"}));
  auto web = OpenStore(WebAddress(), OpenMode::kReadOnly);
  ASSERT_NE(web, nullptr);
  ASSERT_OK(writer->AddIndexPairs("b.htm", {"een"}));
  // The search sees the index as it was when it began.
  const CrosstabRows rows = Crosstab(*web, "( woord LIKE '*een*')");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, "a.htm");
  EXPECT_EQ(web->Execute("DELETE FROM index").number(), kEngineReadOnly);
  EXPECT_EQ(web->AddIndexPairs("c.htm", {"x"}).number(), kEngineReadOnly);
  EXPECT_EQ(web->BeginTrans().number(), kEngineReadOnly);
  // A failed read keeps the snapshot usable.
  std::unique_ptr<Recordset> failed;
  // The error must not end the reader's transaction. A new one would have a new snapshot and show
  // b.htm as well, so finding a.htm alone proves that the old one is still in use.
  EXPECT_FALSE(web->OpenRecordset("SELECT nosuch FROM index", RecordsetType::kSnapshot, {}, &failed).ok());
  EXPECT_THAT(Select(*web, "SELECT bestand FROM index"), ElementsAre("a.htm"));
  EXPECT_OK(web->ConfirmRead());

  // The web role opened for writing: the server refuses it the rights.
  auto shared = OpenStore(WebAddress());
  ASSERT_NE(shared, nullptr);
  const Status denied = shared->Execute("DELETE FROM inhoud");
  EXPECT_EQ(denied.number(), kServerAccessDenied);
  EXPECT_EQ(shared->AddIndexPairs("c.htm", {"x"}).number(), kServerAccessDenied);
}

// Goes through the ways a server can fail a caller, from a bad address to a server that is down,
// and checks that each can be told apart by number. The store and the recordset opened early on
// are kept to the end to see what happens to them.
TEST_F(ServerStoreTest, ServerFailuresHaveNumbersOfTheirOwn) {
  auto store = CreateIndex();
  ASSERT_NE(store, nullptr);
  std::unique_ptr<ServerStore> other;
  const Status password = ServerStore::Open(
      "postgresql://" + std::string(quorvel::testing::kIndexerRole) + ":Geheim1@127.0.0.1:" +
          std::to_string(cluster_->port()) + "/" + database_,
      &other);
  EXPECT_EQ(password.number(), kPasswordInAddress);
  // The message may be shown or logged, so it must not repeat the password.
  EXPECT_THAT(password.description(), Not(HasSubstr("Geheim1")));

  EXPECT_EQ(ServerStore::Open(cluster_->Address(quorvel::testing::kIndexerRole, "nosuch"), &other).number(),
            kServerDatabaseNotFound);
  EXPECT_EQ(ServerStore::Open(cluster_->Address("nosuchrole", database_), &other).number(), kServerAccessDenied);
  // Over TCP as well as over the socket.
  EXPECT_OK(ServerStore::Open(cluster_->TcpAddress(quorvel::testing::kIndexerRole, database_), &other));

  // The connection breaks off under a store that is open, in the middle
  // of a document: the document is not in, and the next run adds it whole.
  std::unique_ptr<Recordset> rows;
  ASSERT_OK(store->OpenTable("inhoud", &rows));
  // Added outside a transaction, so it is kept at once and survives the break; b.htm below is
  // inside one and does not.
  ASSERT_OK(store->AddIndexPairs("a.htm", {"een"}));
  ASSERT_OK(store->BeginTrans());
  ASSERT_OK(store->AddIndexPairs("b.htm", {"een", "twee"}));
  // Ends the server processes of the indexer role on this database, which cuts the store off
  // without its knowing until its next call.
  ASSERT_OK(cluster_->AdminSql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                               database_ + "' AND usename = '" + quorvel::testing::kIndexerRole + "'"));
  const Status lost = store->AddIndexPairs("b.htm", {"drie"});
  EXPECT_EQ(lost.number(), kServerConnectionLost) << lost.ToString();
  // The commit must fail too, and with the same number, so that the caller cannot take the
  // document for stored.
  EXPECT_EQ(store->CommitTrans().number(), kServerConnectionLost);
  auto next_run = OpenStore(IndexerAddress());
  ASSERT_NE(next_run, nullptr);
  EXPECT_THAT(Select(*next_run, "SELECT bestand FROM index"), ElementsAre("a.htm"));
  ASSERT_OK(next_run->BeginTrans());
  ASSERT_OK(next_run->AddIndexPairs("b.htm", {"een", "twee", "drie"}));
  ASSERT_OK(next_run->CommitTrans());
  // Each word appears once: nothing of the broken attempt has been left behind to be doubled by
  // the second one.
  EXPECT_THAT(Select(*next_run, "SELECT woord FROM index WHERE bestand = 'b.htm'"), ElementsAre("een", "twee", "drie"));

  // After Close every call fails, on recordsets too.
  EXPECT_OK(store->Close());
  EXPECT_EQ(store->Execute("DELETE FROM inhoud").number(), kDatabaseClosed);
  EXPECT_EQ(rows->MoveFirst().number(), kDatabaseClosed);

  // No server at the address.
  ASSERT_OK(cluster_->Stop());
  const Status down = ServerStore::Open(IndexerAddress(), &other);
  EXPECT_EQ(down.number(), kServerUnreachable) << down.ToString();
  // Starts the server again so that whatever uses the cluster next finds it running.
  ASSERT_OK(cluster_->Restart());
}

}  // namespace
}  // namespace quorvel::platform::pg
