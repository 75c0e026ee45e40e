/*
 * Runs Database and its cursors against real SQLite files in temporary folders, checking rows,
 * failure numbers and what is left on disk. Tests on the DatabaseTest fixture begin with an open
 * database in `db_`, stored at `path_`; the others make their own file, with raw SQL where an
 * older or foreign layout is needed. Rows go in through AddPair or AddRow and come back through
 * Column or ReadCrosstab. Later tests add a second connection, sometimes on its own thread, to fix
 * what one sees of the other's commits. One of them shares the global `commit_now` with an SQL
 * function that SQLite calls in the middle of a search.
 */
#include "platform/database.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ascii_text.h"
#include "platform/testing/older_index.h"
#include "platform/testing/recordset_rows.h"
#include "platform/testing/database_fixture.h"
#include "platform/testing/temp_folder.h"
#include "platform/index/word_copy_format.h"

namespace quorvel::platform {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::AddRow;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::IsEmpty;
using ::testing::Pair;

// ---------------------------------------------------------------------------
// Creating and opening files.

TEST_F(DatabaseTest, CreatedFileOpensWithFourEmptyTables) {
  // Closing first makes the checks below read the tables back from the file through a new
  // connection, not through the one that made them.
  ASSERT_TRUE(db_->Close().ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path_, &db).ok());
  for (const char* table : {"index", "verbodenwoord", "htmlcode", "inhoud"}) {
    std::unique_ptr<Recordset> rs;
    ASSERT_TRUE(db->OpenTable(table, &rs).ok()) << table;
    // Starts at -1 so that a call that succeeds without setting the count cannot pass for an empty
    // table.
    long count = -1;
    ASSERT_TRUE(rs->RecordCount(&count).ok());
    EXPECT_EQ(count, 0) << table;
    EXPECT_TRUE(rs->AtEnd());
  }
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db->OpenTable("index", &rs).ok());
  // The order of the fields counts as well as their names: tests further down read bestand by its
  // position, as Column(*index, 1).
  ASSERT_EQ(rs->FieldCount(), 3);
  EXPECT_EQ(rs->FieldName(0), "woord");
  EXPECT_EQ(rs->FieldName(1), "bestand");
  EXPECT_EQ(rs->FieldName(2), "woordID");
}

// The file holds plain text, no database, so its mere existence is enough for kDatabaseExists. The
// refusal must leave its bytes alone and hand out no database.
TEST(DatabaseCreateTest, RefusesAnExistingFileAndLeavesIt) {
  testing::TempFolder folder("database");
  folder.Write("Quorvel.mdb", "precious");
  std::unique_ptr<Database> db;
  const Status status = Database::Create(folder.File("Quorvel.mdb"), kLocale, 32, &db);
  EXPECT_EQ(status.number(), kDatabaseExists);
  EXPECT_THAT(status.description(), HasSubstr(folder.File("Quorvel.mdb")));
  EXPECT_EQ(testing::Slurp(folder.File("Quorvel.mdb")), "precious");
  EXPECT_EQ(db, nullptr);
}

// What is missing here is the folder, not just the file. A folder made on the way to the failure
// would show up in the listing at the end.
TEST(DatabaseCreateTest, FailsInAMissingFolderWithoutMakingAnything) {
  testing::TempFolder folder("database");
  std::unique_ptr<Database> db;
  const Status status = Database::Create(folder.File("missing/Quorvel.mdb"), kLocale, 32, &db);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("missing/Quorvel.mdb"));
  EXPECT_THAT(FolderEntries(folder.path()), IsEmpty());
}

// sqlite3_open makes a missing file by default. A wrong path must instead fail and leave the
// folder empty, or the next open would find an empty file there and report something else.
TEST(DatabaseOpenTest, MissingFileIsNotFoundAndNotCreated) {
  testing::TempFolder folder("database");
  std::unique_ptr<Database> db;
  const Status status = Database::Open(folder.File("Quorvel.mdb"), &db);
  EXPECT_EQ(status.number(), kCouldNotFindFile);
  EXPECT_THAT(status.description(), HasSubstr(folder.File("Quorvel.mdb")));
  EXPECT_THAT(FolderEntries(folder.path()), IsEmpty());
}

// Unusable bytes, databases with the wrong tables and a folder all end in kNotAnIndexDatabase.
// Open does change an older index file, adding its word counts, so the comparison of bytes before
// and after shows that a refused file is turned away before any such change.
TEST(DatabaseOpenTest, RefusesFilesThatAreNotIndexDatabasesAndLeavesThemAsTheyWere) {
  testing::TempFolder folder("database");
  // A real index database, for the damaged variants.
  std::string good;
  {
    const std::string path = folder.File("good.mdb");
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
    ASSERT_TRUE(MakeIndexSchema(*db).ok());
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(AddPair(*db, "word" + std::to_string(i), "/doc/" + std::to_string(i)).ok());
    }
    ASSERT_TRUE(db->Close().ok());
    db.reset();
    good = testing::Slurp(path);
    std::filesystem::remove(path);
    // The damaged variants are cut from this file at byte 100 or overwritten from there on, so it
    // has to be large enough to lose real content.
    ASSERT_GT(good.size(), 4096u);
  }
  std::string random_bytes(5000, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& c : random_bytes) c = static_cast<char>(random() & 0xff);
  std::string garbage_pages = good;
  for (std::size_t i = 100; i < garbage_pages.size(); ++i) garbage_pages[i] = static_cast<char>(i * 7);

  // One refused file: `name` only labels failure messages, while `content` is the whole file as
  // written and as it must still read afterwards.
  struct BadFile {
    const char* name;
    std::string content;
  };
  // SQLite takes an empty file for an empty database, so that case fails for its missing tables.
  // The last two keep the 100-byte header of a good file: "truncated" has nothing behind it, and
  // "garbage pages" has the right length but nonsense from byte 100 on.
  const BadFile bad_files[] = {
      {"empty", ""},
      {"text", "This is not a database.\r\nJust text.\r\n"},
      {"random", random_bytes},
      {"truncated", good.substr(0, 100)},
      {"garbage pages", garbage_pages},
  };
  for (const BadFile& bad : bad_files) {
    // A folder for each case lets the listing below prove that the refused open left no log or
    // journal beside the file.
    testing::TempFolder case_folder("database");
    const std::string path = case_folder.File("Quorvel.mdb");
    case_folder.Write("Quorvel.mdb", bad.content);
    std::unique_ptr<Database> db;
    const Status status = Database::Open(path, &db);
    EXPECT_EQ(status.number(), kNotAnIndexDatabase) << bad.name << ": " << status.ToString();
    EXPECT_THAT(status.description(), HasSubstr(path)) << bad.name;
    EXPECT_EQ(db, nullptr) << bad.name;
    EXPECT_EQ(testing::Slurp(path), bad.content) << bad.name;
    EXPECT_THAT(FolderEntries(case_folder.path()), ElementsAre("Quorvel.mdb")) << bad.name;
  }

  // SQLite files without the index tables, or with one field missing.
  const std::pair<const char*, const char*> foreign[] = {
      {"CREATE TABLE other (x);", "no table index"},
      {"CREATE TABLE \"index\" (woord, bestand, woordID); CREATE TABLE inhoud (bestand, grootte);"
       "CREATE TABLE verbodenwoord (noway); CREATE TABLE htmlcode (nothtml);",
       "table htmlcode has no field html"},
  };
  // The second case has all four tables, so a check of table names alone would let it through:
  // htmlcode has the field nothtml where html is wanted. The description must name both the table
  // and the field.
  for (const auto& [ddl, why] : foreign) {
    testing::TempFolder case_folder("database");
    const std::string path = case_folder.File("Quorvel.mdb");
    RawSql(path, ddl);
    const std::string before = testing::Slurp(path);
    std::unique_ptr<Database> db;
    const Status status = Database::Open(path, &db);
    EXPECT_EQ(status.number(), kNotAnIndexDatabase) << ddl;
    EXPECT_THAT(status.description(), HasSubstr(path));
    EXPECT_THAT(status.description(), HasSubstr(why));
    EXPECT_EQ(testing::Slurp(path), before);
    EXPECT_THAT(FolderEntries(case_folder.path()), ElementsAre("Quorvel.mdb"));
  }

  // A folder where the file should be.
  std::filesystem::create_directory(folder.path() / "Quorvel.mdb");
  // A folder gets the same number as a damaged file, so only the description tells the two apart.
  std::unique_ptr<Database> db;
  const Status status = Database::Open(folder.File("Quorvel.mdb"), &db);
  EXPECT_EQ(status.number(), kNotAnIndexDatabase);
  EXPECT_THAT(status.description(), HasSubstr("folder"));
}

// A file made before the vocabulary existed gets it on open, and searches
// give the same rows as a plain grouping.
// The tables of a file made before the word vocabulary existed.
constexpr char kOlderFileTables[] =
    "CREATE TABLE \"index\" (woord TEXT COLLATE NOCASE, bestand TEXT, woordID INTEGER);"
    "CREATE INDEX \"index.woord\" ON \"index\" (woord);"
    "CREATE INDEX \"index.bestand\" ON \"index\" (bestand);"
    "CREATE TABLE verbodenwoord (noway TEXT COLLATE NOCASE);"
    "CREATE TABLE htmlcode (html TEXT COLLATE NOCASE);"
    "CREATE TABLE inhoud (bestand TEXT, grootte TEXT COLLATE NOCASE);";

// The older tables come without word counts, so Open has to build them from the rows already
// there: HasWordCounts is true before the test has written anything through Database.
TEST(DatabaseOpenTest, BuildsTheVocabularyOfAnOlderFile) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  RawSql(path, std::string(kOlderFileTables) +
         "INSERT INTO \"index\" (woord, bestand) VALUES ('cat', '/b'), ('Cat', '/a'), "
         "('dog', '/a'), ('CAT', '/a'), ('category', '/c'), ('bird', '/c');");
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, &db).ok());
  EXPECT_TRUE(db->HasWordCounts());

  // The same search runs with the counts and without them and must give equal rows. Document /a
  // holds both Cat and CAT but yields the single entry Cat, since words that differ only in case
  // share one entry; dog and bird do not contain "cat" and drop out.
  CrosstabRows with, without;
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*cat*') "), &with).ok());
  db->UseWordCounts(false);
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*cat*') "), &without).ok());
  EXPECT_EQ(with, without);
  EXPECT_THAT(with, ElementsAre(Pair("/a", ElementsAre("Cat")), Pair("/b", ElementsAre("cat")),
                                Pair("/c", ElementsAre("category"))));

  // The triggers keep it up to date from now on.
  ASSERT_TRUE(AddPair(*db, "catalog", "/d").ok());
  // `catalog` was added while searches on this connection did without the counts. Finding it with
  // them switched on again shows that they are kept up whichever way searches run. No earlier word
  // contains "talo", so the row can only come from the new pair.
  db->UseWordCounts(true);
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*talo*') "), &with).ok());
  EXPECT_THAT(with, ElementsAre(Pair("/d", ElementsAre("catalog"))));
}

// Each exact form counts on its own, also forms that the word index holds
// as equal (they differ only after a NUL) and lies in between others.
TEST(DatabaseOpenTest, BuiltVocabularyCountsEveryFormAsGroupingTheRowsDoes) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  RawSql(path, std::string(kOlderFileTables) +
         "INSERT INTO \"index\" (woord, bestand) VALUES ('cat', '/b'), ('Cat', '/a'), "
         "('CAT', '/a'), (NULL, '/a'), ('dog', '/a'), ('cat', '/c'), ('Dog', '/c'), "
         "(CAST(x'61620078' AS TEXT), '/a'), (CAST(x'41420079' AS TEXT), '/b'), "
         "(CAST(x'61620078' AS TEXT), '/c'), (CAST(x'61620078' AS TEXT), '/d'), ('ab', '/d');");
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, &db).ok());
  ASSERT_TRUE(db->HasWordCounts());
  // Gives each row of a two-column select as "first=second". A failed query is recorded as a test
  // failure, and a failed step ends the loop, so an error shows as a short list and not as an
  // endless walk.
  const auto rows = [&](const std::string& sql) {
    std::unique_ptr<Recordset> rs;
    EXPECT_TRUE(db->OpenRecordset(sql, RecordsetType::kSnapshot, {}, &rs).ok()) << sql;
    std::vector<std::string> found;
    while (rs && !rs->AtEnd()) {
      found.push_back(ValueText(rs->Field(0)) + "=" + ValueText(rs->Field(1)));
      if (!rs->MoveNext().ok()) break;
    }
    return found;
  };
  // hex() keeps a NUL and the text behind it visible in the comparison. COLLATE BINARY is needed
  // because woord compares without case by default, which would group cat, Cat and CAT into one
  // form.
  const std::vector<std::string> vocabulary =
      rows("SELECT hex(woord), uses FROM words ORDER BY woord COLLATE BINARY");
  EXPECT_EQ(vocabulary, rows("SELECT hex(woord), count(*) FROM [index] WHERE woord IS NOT NULL "
                             "GROUP BY woord COLLATE BINARY ORDER BY woord COLLATE BINARY"));
  // This form is stored for /a, /c and /d, with the equal-ranking form of /b added between the
  // first and the second. Counting only neighbouring equal rows would give 1 and then 2; the right
  // total is 3.
  EXPECT_THAT(vocabulary, ::testing::Contains("61620078=3"));
  // The eight forms are cat, Cat, CAT, dog, Dog, ab and the two that hold a NUL. The Null word is
  // not counted.
  EXPECT_EQ(vocabulary.size(), 8u);
}

// ---------------------------------------------------------------------------
// Comparison rules.

TEST_F(DatabaseTest, SeekOnWordsIgnoresCase) {
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  ASSERT_TRUE(AddRow(*index, {{"woord", std::string("word")}, {"bestand", std::string("/a")}}).ok());
  ASSERT_TRUE(index->SetIndex("woord").ok());
  ASSERT_TRUE(index->Seek("Word").ok());
  ASSERT_FALSE(index->NoMatch());
  EXPECT_EQ(ValueText(index->Field("woord")), "word");
  EXPECT_EQ(ValueText(index->Field("BESTAND")), "/a");
  // AddRow was given no woordID, and a field left out is Null, not 0 or an empty text.
  EXPECT_TRUE(IsNull(index->Field("woordID")));

  // The stored "word" is only the beginning of this key, and a seek wants the whole key. After a
  // miss there is no current row: the cursor is at its end and its fields read as Null.
  ASSERT_TRUE(index->Seek("words").ok());
  EXPECT_TRUE(index->NoMatch());
  EXPECT_TRUE(index->AtEnd());
  EXPECT_TRUE(IsNull(index->Field(0)));

  // The ignore list: two equal rows are allowed, and a seek in any case finds one.
  std::unique_ptr<Recordset> ignored;
  ASSERT_TRUE(db_->OpenTable("verbodenwoord", &ignored).ok());
  ASSERT_TRUE(AddRow(*ignored, {{"noway", std::string("nbsp")}}).ok());
  ASSERT_TRUE(AddRow(*ignored, {{"noway", std::string("nbsp")}}).ok());
  ASSERT_TRUE(ignored->SetIndex("noway").ok());
  ASSERT_TRUE(ignored->Seek("NBSP").ok());
  EXPECT_FALSE(ignored->NoMatch());
  long count = 0;
  ASSERT_TRUE(ignored->RecordCount(&count).ok());
  EXPECT_EQ(count, 2);
}

// Two names that differ only in case are two documents. The unique index of inhoud must take both,
// and a seek must tell them apart by their sizes, 10 and 20.
TEST_F(DatabaseTest, DocumentNamesCompareExactly) {
  std::unique_ptr<Recordset> sizes;
  ASSERT_TRUE(db_->OpenTable("inhoud", &sizes).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/site/A.htm")}, {"grootte", std::string("10")}}).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/site/a.htm")}, {"grootte", std::string("20")}}).ok());
  ASSERT_TRUE(sizes->SetIndex("bestand").ok());
  ASSERT_TRUE(sizes->Seek("/site/a.htm").ok());
  ASSERT_FALSE(sizes->NoMatch());
  EXPECT_EQ(ValueText(sizes->Field("grootte")), "20");
  // Neither stored name is all upper case, so a match here could only come from ignoring case.
  ASSERT_TRUE(sizes->Seek("/SITE/A.HTM").ok());
  EXPECT_TRUE(sizes->NoMatch());

  // In a select: woord = compares without case, bestand = exactly.
  ASSERT_TRUE(AddPair(*db_, "Hello", "/site/A.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "hello", "/site/a.htm").ok());
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT bestand FROM index WHERE woord = ? ORDER BY bestand",
                                 RecordsetType::kSnapshot, {std::string("HELLO")}, &rs)
                  .ok());
  // HELLO finds both spellings of the word. The documents then sort by their exact bytes, where
  // "A" comes before "a".
  EXPECT_THAT(Column(*rs), ElementsAre("/site/A.htm", "/site/a.htm"));
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord FROM index WHERE bestand = ?",
                                 RecordsetType::kSnapshot, {std::string("/site/a.htm")}, &rs)
                  .ok());
  EXPECT_THAT(Column(*rs), ElementsAre("hello"));
}

TEST_F(DatabaseTest, UniqueIndexRefusesASecondDocumentRowAndKeepsTheFirst) {
  std::unique_ptr<Recordset> sizes;
  ASSERT_TRUE(db_->OpenTable("inhoud", &sizes).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/a.htm")}, {"grootte", std::string("10")}}).ok());
  const Status status =
      AddRow(*sizes, {{"bestand", std::string("/a.htm")}, {"grootte", std::string("99")}});
  EXPECT_EQ(status.number(), kDuplicateKey);
  EXPECT_THAT(status.description(), HasSubstr(path_));
  EXPECT_THAT(status.description(), HasSubstr("inhoud"));

  // Column with 1 reads grootte. The single "10" shows that the refused row neither replaced the
  // first one nor was added beside it.
  ASSERT_TRUE(sizes->MoveFirst().ok());
  EXPECT_THAT(Column(*sizes, 1), ElementsAre("10"));
  // The cursor still works after the refusal.
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/b.htm")}, {"grootte", std::string("5")}}).ok());
}

// ---------------------------------------------------------------------------
// Table cursors.

TEST_F(DatabaseTest, TableCursorWalksItsIndexInOrderAcrossManyRows) {
  // More rows than one read-ahead, with runs of equal keys, case variants
  // and Nulls, so every kind of step from one row to the next is taken.
  std::vector<std::pair<std::string, int>> expected;  // (key folded, insertion order)
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  // Outside a transaction each added row would be a commit of its own; here the 500 rows share
  // one.
  ASSERT_TRUE(db_->BeginTrans().ok());
  std::mt19937 random(11);
  const char* words[] = {"alpha", "Alpha", "beta", "GAMMA", "gamma", "delta"};
  std::vector<std::string> inserted;
  for (int i = 0; i < 500; ++i) {
    // Picks 0 to 5 choose a word; 6 leaves woord out, which stores a Null.
    const int pick = static_cast<int>(random() % 7);
    if (pick == 6) {
      ASSERT_TRUE(AddRow(*index, {{"bestand", std::to_string(i)}}).ok());
      inserted.push_back("<null>");
    } else {
      ASSERT_TRUE(AddRow(*index, {{"woord", std::string(words[pick])}, {"bestand", std::to_string(i)}}).ok());
      inserted.push_back(words[pick]);
    }
  }
  ASSERT_TRUE(db_->CommitTrans().ok());

  std::vector<std::pair<std::string, int>> order;
  for (int i = 0; i < static_cast<int>(inserted.size()); ++i) {
    std::string key = inserted[i] == "<null>" ? "" : inserted[i];
    key = FoldCase(key);
    // Rebuilds the order the index should give. A Null gets an empty key and a word its folded
    // text behind "~", so Nulls sort before all words. The insertion number breaks ties: an Alpha
    // added as row 3 comes before an alpha added as row 9.
    order.emplace_back(inserted[i] == "<null>" ? std::string() : "~" + key, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::string> want_bestand;
  for (const auto& [key, i] : order) want_bestand.push_back(std::to_string(i));

  ASSERT_TRUE(index->SetIndex("woord").ok());
  // Column reads from the current row to the end and does not rewind. That is why the cursor is at
  // its end right after this line, and why the same call after the seek below gives only the
  // remaining rows.
  EXPECT_EQ(Column(*index, 1), want_bestand);
  EXPECT_TRUE(index->AtEnd());
  EXPECT_EQ(index->MoveNext().number(), kNoCurrentRecord);

  // A seek lands on the first row of its key; moving on continues in order.
  ASSERT_TRUE(index->Seek("GAMMA").ok());
  ASSERT_FALSE(index->NoMatch());
  const auto first_gamma = std::find_if(order.begin(), order.end(),
                                        [](const auto& o) { return o.first == "~gamma"; });
  // GAMMA and gamma both fold to "~gamma", so the seek must stop at whichever was added first. As
  // no other word sorts after them, `rest` is exactly the run of gamma rows.
  const std::vector<std::string> rest(want_bestand.begin() + (first_gamma - order.begin()),
                                      want_bestand.end());
  EXPECT_EQ(Column(*index, 1), rest);

  ASSERT_TRUE(index->MoveLast().ok());
  EXPECT_EQ(ValueText(index->Field("bestand")), want_bestand.back());
  // Stepping off the last row succeeds and leaves the cursor at its end. Only a further step from
  // there fails with kNoCurrentRecord, as checked above.
  ASSERT_TRUE(index->MoveNext().ok());
  EXPECT_TRUE(index->AtEnd());
  long count = 0;
  ASSERT_TRUE(index->RecordCount(&count).ok());
  EXPECT_EQ(count, 500);
}

TEST_F(DatabaseTest, EditingThroughATableCursor) {
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  for (const char* word : {"ant", "bee", "cow", "dog"}) {
    ASSERT_TRUE(AddRow(*index, {{"woord", std::string(word)}, {"bestand", std::string("/x")}}).ok());
  }
  ASSERT_TRUE(index->SetIndex("woord").ok());

  // Edit and Update change the current row.
  ASSERT_TRUE(index->Seek("bee").ok());
  // SetField is accepted only after Edit or AddNew and before Update; the misuse checks further
  // down show the refusal outside that span.
  ASSERT_TRUE(index->Edit().ok());
  ASSERT_TRUE(index->SetField("woordID", std::int64_t{7}).ok());
  ASSERT_TRUE(index->Update().ok());
  EXPECT_EQ(index->Field("woordID"), Value(std::int64_t{7}));

  // Delete keeps the position: MoveNext goes on with the next row.
  ASSERT_TRUE(index->Delete().ok());
  EXPECT_FALSE(index->AtEnd());
  EXPECT_TRUE(IsNull(index->Field("woord")));
  EXPECT_EQ(index->Delete().number(), kNoCurrentRecord);
  ASSERT_TRUE(index->MoveNext().ok());
  EXPECT_EQ(ValueText(index->Field("woord")), "cow");

  // Added rows are seen by the next seek and query of the same connection.
  ASSERT_TRUE(AddRow(*index, {{"woord", std::string("eel")}, {"bestand", std::string("/y")}}).ok());
  ASSERT_TRUE(index->Seek("EEL").ok());
  EXPECT_FALSE(index->NoMatch());
  ASSERT_TRUE(index->MoveFirst().ok());
  EXPECT_THAT(Column(*index), ElementsAre("ant", "cow", "dog", "eel"));

  // Misuse is reported, not crashed on.
  EXPECT_EQ(index->Update().number(), kUpdateWithoutAddNewOrEdit);
  EXPECT_EQ(index->SetField("woord", std::string("x")).number(), kUpdateWithoutAddNewOrEdit);
  // AddNew opens an edit, so the next SetField fails for its unknown field and not for the lack of
  // an edit.
  ASSERT_TRUE(index->AddNew().ok());
  EXPECT_EQ(index->SetField("nosuch", std::string("x")).number(), kUnknownField);
  EXPECT_EQ(index->SetIndex("nosuch").number(), kIndexNotFound);

  std::unique_ptr<Recordset> missing;
  EXPECT_EQ(db_->OpenTable("nosuch", &missing).number(), kTableNotFound);
  EXPECT_EQ(db_->OpenTable("vocabulary", &missing).number(), kTableNotFound);
}

// An empty table cursor is at its end from the start. MoveLast succeeds although there is no row
// to reach, while MoveNext, Edit and Delete fail because they need a current one.
TEST_F(DatabaseTest, EmptyTableCursor) {
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  EXPECT_TRUE(index->AtEnd());
  EXPECT_EQ(index->MoveNext().number(), kNoCurrentRecord);
  EXPECT_TRUE(index->MoveLast().ok());
  EXPECT_TRUE(index->AtEnd());
  EXPECT_EQ(index->Edit().number(), kNoCurrentRecord);
  EXPECT_EQ(index->Delete().number(), kNoCurrentRecord);
}

// ---------------------------------------------------------------------------
// Selects.

TEST_F(DatabaseTest, SnapshotOfASelectWithTheDialectsLike) {
  // "50%" with "505" and "a_b" with "axb" are pairs that standard LIKE could not tell apart, since
  // its % and _ are wildcards. In this dialect only the first of each pair may match, and * is the
  // wildcard.
  for (const char* word : {"apple", "Avocado", "banana", "ant", "50%", "505", "a_b", "axb"}) {
    ASSERT_TRUE(AddPair(*db_, word, "/x").ok());
  }
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index WHERE woord LIKE 'A*' ORDER BY woord",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  EXPECT_EQ(rs->FieldName(0), "woord");
  // The pattern's capital A also matches lower case, giving five of the eight words. Sorting
  // ignores case too, so Avocado falls between apple and axb; a_b comes first because "_" sorts
  // before lower-case letters.
  EXPECT_THAT(Column(*rs), ElementsAre("a_b", "ant", "apple", "Avocado", "axb"));
  ASSERT_TRUE(rs->MoveFirst().ok());
  EXPECT_EQ(ValueText(rs->Field("woord")), "a_b");
  ASSERT_TRUE(rs->MoveLast().ok());
  EXPECT_EQ(ValueText(rs->Field("woord")), "axb");
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 5);
  EXPECT_EQ(rs->AddNew().number(), kNotUpdatable);

  ASSERT_TRUE(db_->OpenRecordset("SELECT woord FROM index WHERE woord LIKE '50%' OR woord "
                                 "LIKE 'a_b' ORDER BY woord",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  EXPECT_THAT(Column(*rs), ElementsAre("50%", "a_b"));

  // The select is refused, with ESCAPE named in the description, and not run with the clause
  // dropped.
  const Status escape = db_->OpenRecordset("SELECT * FROM index WHERE woord LIKE 'a' ESCAPE '!'",
                                           RecordsetType::kSnapshot, {}, &rs);
  EXPECT_FALSE(escape.ok());
  EXPECT_THAT(escape.description(), HasSubstr("ESCAPE"));
}

TEST_F(DatabaseTest, ParametersAreValuesNeverSql) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "o'clock", "/b").ok());
  std::unique_ptr<Recordset> rs;
  // Pasted into the statement, this text would end the literal, make the condition true and bring
  // a DELETE along. Bound as a value it is just a word that no row has: the select finds nothing,
  // the delete removes nothing, and the count further down is still 2.
  const std::string hostile = "x' OR '1'='1'; DELETE FROM \"index\"; --";
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index WHERE woord = ? AND bestand = ?",
                                 RecordsetType::kSnapshot, {hostile, hostile}, &rs)
                  .ok());
  EXPECT_TRUE(rs->AtEnd());
  ASSERT_TRUE(db_->Execute("DELETE FROM index WHERE woord = ?", {hostile}).ok());
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord FROM index WHERE woord = ?",
                                 RecordsetType::kSnapshot, {std::string("O'CLOCK")}, &rs)
                  .ok());
  EXPECT_THAT(Column(*rs), ElementsAre("o'clock"));
  ASSERT_TRUE(db_->OpenRecordset("index", RecordsetType::kSnapshot, {}, &rs).ok());
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 2);

  EXPECT_EQ(db_->OpenRecordset("SELECT * FROM index WHERE woord = ?", RecordsetType::kSnapshot,
                               {}, &rs)
                .number(),
            kTooFewParameters);
  // Two values for one placeholder get the same number as none: the count of values has to match
  // exactly, and kTooFewParameters covers both directions.
  EXPECT_EQ(db_->Execute("DELETE FROM index WHERE woord = ?",
                         {std::string("a"), std::string("b")})
                .number(),
            kTooFewParameters);
}

TEST_F(DatabaseTest, SnapshotOfATableCountsAfterMovingLast) {
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(AddPair(*db_, "w" + std::to_string(i), "/d").ok());
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("index", RecordsetType::kSnapshot, {}, &rs).ok());
  ASSERT_TRUE(rs->MoveLast().ok());
  // Without an ORDER BY the rows of a table name come in the order they were added, so the last of
  // the 150 is w149.
  EXPECT_EQ(ValueText(rs->Field(0)), "w149");
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 150);
  EXPECT_EQ(rs->Delete().number(), kNotUpdatable);
  // Seek needs a table cursor with an index set, which a snapshot does not offer.
  EXPECT_EQ(rs->Seek("w1").number(), kNotSupported);
}

TEST_F(DatabaseTest, DynasetDeletesItsRowsWhileAnotherConnectionWrites) {
  for (const char* bestand : {"/1", "/2", "/3"}) ASSERT_TRUE(AddPair(*db_, "Cat", bestand).ok());
  ASSERT_TRUE(AddPair(*db_, "dog", "/1").ok());
  std::unique_ptr<Database> other = OpenSecond();

  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index WHERE woord = ?", RecordsetType::kDynaset,
                                 {std::string("cat")}, &rs)
                  .ok());
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 3);
  // Delete keeps the position, so the MoveNext that follows it goes on to the next match. The loop
  // makes three rounds, one for each Cat row counted above.
  while (!rs->AtEnd()) {
    // The other connection commits between the deletes: a cursor that kept
    // reading under an old snapshot could not write now.
    ASSERT_TRUE(AddPair(*other, "bird", "/9").ok());
    ASSERT_TRUE(rs->Delete().ok());
    ASSERT_TRUE(rs->MoveNext().ok());
  }
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord FROM index ORDER BY woord",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  // Three cats are gone, one bird was added in each of the three rounds, and dog never matched the
  // dynaset's condition.
  EXPECT_THAT(Column(*rs), ElementsAre("bird", "bird", "bird", "dog"));

  // A dynaset edits and adds through its table.
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord, bestand FROM index AS i WHERE i.woord = ?",
                                 RecordsetType::kDynaset, {std::string("dog")}, &rs)
                  .ok());
  ASSERT_TRUE(rs->Edit().ok());
  ASSERT_TRUE(rs->SetField("bestand", std::string("/7")).ok());
  ASSERT_TRUE(rs->Update().ok());
  EXPECT_EQ(ValueText(rs->Field("bestand")), "/7");
  ASSERT_TRUE(AddRow(*rs, {{"woord", std::string("eel")}, {"bestand", std::string("/8")}}).ok());
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord || bestand FROM index WHERE woord <> 'bird' "
                                 "ORDER BY woord",
                                 RecordsetType::kDynaset, {}, &rs)
                  .ok());
  EXPECT_THAT(Column(*rs), ElementsAre("dog/7", "eel/8"));
  ASSERT_TRUE(rs->MoveFirst().ok());
  // Edit succeeds because the row can still be traced to one row of the table; it is setting the
  // computed column that is refused.
  ASSERT_TRUE(rs->Edit().ok());
  EXPECT_EQ(rs->SetField(rs->FieldName(0), std::string("x")).number(),
            kNotUpdatable);  // an expression is no table field

  // With DISTINCT one result row may stand for several rows of the table, so there is no single
  // row for Edit to change.
  ASSERT_TRUE(db_->OpenRecordset("SELECT DISTINCT woord FROM index", RecordsetType::kDynaset, {},
                                 &rs)
                  .ok());
  EXPECT_EQ(rs->Edit().number(), kNotUpdatable);

  // A dynaset of a table name adds rows.
  ASSERT_TRUE(db_->OpenRecordset("verbodenwoord", RecordsetType::kDynaset, {}, &rs).ok());
  ASSERT_TRUE(AddRow(*rs, {{"noway", std::string("nbsp")}}).ok());
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 1);
}

// The run's per-word lookup: a finished snapshot holds no lock, so the same
// connection can write after another connection committed.
TEST_F(DatabaseTest, FinishedSnapshotDoesNotBlockWritingAfterOtherCommits) {
  std::unique_ptr<Database> other = OpenSecond();
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  ASSERT_TRUE(AddPair(*db_, "one", "/a").ok());
  std::unique_ptr<Recordset> lookup;
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index WHERE woord = ? AND bestand = ?",
                                 RecordsetType::kSnapshot, {std::string("ONE"), std::string("/a")},
                                 &lookup)
                  .ok());
  EXPECT_FALSE(lookup->AtEnd());
  // `lookup` is still open and standing on its row when the other connection commits. Had it kept
  // its read snapshot, this commit would make that snapshot old, and SQLite refuses to write from
  // an old one, so the AddRow below would fail.
  ASSERT_TRUE(AddPair(*other, "two", "/b").ok());
  EXPECT_TRUE(AddRow(*index, {{"woord", std::string("three")}, {"bestand", std::string("/a")}}).ok());
}

// ---------------------------------------------------------------------------
// Statements and transactions.

TEST_F(DatabaseTest, EmptyingTheIndexInATransaction) {
  std::unique_ptr<Database> other = OpenSecond();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(AddPair(*db_, "word" + std::to_string(i % 7), "/d" + std::to_string(i)).ok());
  ASSERT_TRUE(other->BeginTrans().ok());
  // "Delete * FROM" is a form of the dialect that SQLite itself does not accept.
  ASSERT_TRUE(other->Execute("Delete * FROM index").ok());
  ASSERT_TRUE(other->Execute("Delete * FROM inhoud").ok());
  // Not visible to others before the commit.
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("index", RecordsetType::kSnapshot, {}, &rs).ok());
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 50);
  ASSERT_TRUE(other->CommitTrans().ok());
  // The same Recordset that counted 50 now counts 0: RecordCount on a snapshot of a whole table
  // looks again and does not repeat its first answer.
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 0);

  // The vocabulary went with the rows, and keeps counting afterwards.
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '**') "), &rows).ok());
  EXPECT_THAT(rows, IsEmpty());
  ASSERT_TRUE(AddPair(*other, "word1", "/new").ok());
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*1*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/new", ElementsAre("word1"))));
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord, uses FROM words", RecordsetType::kSnapshot,
                                 {}, &rs)
                  .ok());
  // Before the emptying, word1 stood in seven rows, for i = 1, 8, 15 and so on up to 43. A count
  // of 1 now shows that the old uses went with their rows, and the single element shows that no
  // other word was left behind.
  EXPECT_THAT(Column(*rs, 1), ElementsAre("1"));
}

TEST_F(DatabaseTest, RollbackUndoesAndMisuseIsReported) {
  ASSERT_TRUE(db_->BeginTrans().ok());
  // Transactions do not nest. The refused call leaves the first transaction open, which is why the
  // pair added next can still be rolled back.
  EXPECT_EQ(db_->BeginTrans().number(), kNotSupported);
  ASSERT_TRUE(AddPair(*db_, "gone", "/a").ok());
  ASSERT_TRUE(db_->Rollback().ok());
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("index", RecordsetType::kSnapshot, {}, &rs).ok());
  EXPECT_TRUE(rs->AtEnd());
  EXPECT_EQ(db_->CommitTrans().number(), kNoTransaction);
  EXPECT_EQ(db_->Rollback().number(), kNoTransaction);

  // One statement per Execute: the second is never run.
  ASSERT_TRUE(AddPair(*db_, "kept", "/a").ok());
  // The second statement has no condition, so `kept` would be gone if it were run.
  const Status two = db_->Execute("DELETE FROM index WHERE woord = 'x'; DELETE FROM index");
  EXPECT_EQ(two.number(), kSyntaxError);
  // `rs` was opened when the table was empty; MoveFirst makes it read again and so find the new
  // row.
  ASSERT_TRUE(rs->MoveFirst().ok());
  EXPECT_THAT(Column(*rs), ElementsAre("kept"));

  const Status bad = db_->Execute("DELETE FROM nosuch");
  // A failure that comes from SQLite is reported as kEngineErrorBase plus SQLite's own code, with
  // SQLite's message and the path of the database in the description.
  EXPECT_EQ(bad.number(), kEngineErrorBase + SQLITE_ERROR);
  EXPECT_THAT(bad.description(), HasSubstr("no such table: nosuch"));
  EXPECT_THAT(bad.description(), HasSubstr(path_));
}

TEST_F(DatabaseTest, RecordsetsOutlivingTheirDatabaseFailCleanly) {
  // With two rows the cursors have a next row to move to, so their failure after the close comes
  // from the closed database and not from reaching the end.
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "cat", "/b").ok());
  std::unique_ptr<Recordset> table, snapshot;
  std::unique_ptr<Crosstab> crosstab;
  ASSERT_TRUE(db_->OpenTable("index", &table).ok());
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index", RecordsetType::kSnapshot, {}, &snapshot).ok());
  ASSERT_TRUE(db_->OpenCrosstab(SearchQuery("woord LIKE '*'"), &crosstab).ok());
  // Close must succeed with three cursors still open on the connection.
  ASSERT_TRUE(db_->Close().ok());
  EXPECT_EQ(table->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(snapshot->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(crosstab->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(db_->Execute("DELETE FROM index").number(), kDatabaseClosed);
  // Now the Database object itself is gone as well. The cursor must still answer kDatabaseClosed,
  // so it may not reach back into that object.
  db_.reset();
  EXPECT_EQ(table->AddNew().number(), kDatabaseClosed);
}

// A pair looked up by "woord = ? AND bestand = ?" is found among the pairs of
// its document; through the word index alone a common word would scan a pair
// per document.
TEST_F(DatabaseTest, PairLookupGoesToThePairsOfItsDocument) {
  // The plan has to narrow the pairs to a range of rowids and contain no SCAN, so that the cost of
  // a lookup follows the size of one document and not the number of documents that hold the word.
  EXPECT_THAT(PairLookupPlan(*db_), AllOf(HasSubstr("SEARCH p USING "),
                                          HasSubstr("rowid>? AND rowid<?"), Not(HasSubstr("SCAN"))));
}

// ---------------------------------------------------------------------------
// Two connections at once.

TEST_F(DatabaseTest, ReaderSeesWholeCommittedDocumentsWhileAWriterWorks) {
  constexpr int kDocuments = 40;
  constexpr int kWordsPerDocument = 30;
  std::atomic<bool> done{false};
  // Written only by the writer thread and read here only after the join, so it needs no lock;
  // `done` is read while the thread runs and is atomic for that reason.
  Status writer_status;
  std::thread writer([&]() {
    std::unique_ptr<Database> db;
    writer_status = Database::Open(path_, &db);
    std::unique_ptr<Recordset> index;
    if (writer_status.ok()) writer_status = db->OpenTable("index", &index);
    for (int d = 0; d < kDocuments && writer_status.ok(); ++d) {
      writer_status = db->BeginTrans();
      for (int w = 0; w < kWordsPerDocument && writer_status.ok(); ++w) {
        // The number at the end keeps the 30 words of a document distinct after the letters start
        // again: w = 0 gives worda0 and w = 26 gives worda26. The checks below count words, so two
        // equal ones would spoil them.
        writer_status = AddRow(*index, {{"woord", "word" + std::string(1, 'a' + w % 26) +
                                                      std::to_string(w)},
                                        {"bestand", "/doc" + std::to_string(d)}});
      }
      if (writer_status.ok()) writer_status = db->CommitTrans();
    }
    // Set after a failure too, since the loop above also ends on one; otherwise the reader would
    // go round for ever.
    done = true;
  });

  std::unique_ptr<Database> reader = OpenSecond();
  for (bool last_round = false; !last_round;) {
    // Read before the round's searches: a writer that finishes in the middle of a round says
    // nothing about what that round has already read. Only a round begun after the last commit
    // must show all 40 documents.
    last_round = done;  // the writer finished before this round began
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*word*') "), &rows).ok());
    // A document may be absent, but once it shows up it must have all its words, since each was
    // committed in one transaction.
    for (const auto& [bestand, words] : rows) {
      EXPECT_EQ(words.size(), static_cast<std::size_t>(kWordsPerDocument)) << bestand;
    }
    std::unique_ptr<Recordset> index;
    ASSERT_TRUE(reader->OpenTable("index", &index).ok());
    ASSERT_TRUE(index->SetIndex("bestand").ok());
    std::map<std::string, int> per_document;
    for (const std::string& bestand : Column(*index, 1)) ++per_document[bestand];
    for (const auto& [bestand, count] : per_document) {
      EXPECT_EQ(count, kWordsPerDocument) << bestand;
    }
    if (last_round) {
      EXPECT_EQ(per_document.size(), static_cast<std::size_t>(kDocuments));
    }
  }
  writer.join();
  EXPECT_TRUE(writer_status.ok()) << writer_status.ToString();
}

// What the criteria function quorvel_commit_now() runs, once, while a search
// judges the words: a document another connection commits between the
// statements of one search.
std::function<void()> commit_now;

// The exchange empties `commit_now` before running it, so it runs for the first word judged and
// not again, even if its own statements were to come back here. The result 1 is true, so adding
// the call with AND leaves the criteria's meaning unchanged.
void CommitNowFunction(sqlite3_context* context, int, sqlite3_value**) {
  if (commit_now) std::exchange(commit_now, nullptr)();
  sqlite3_result_int(context, 1);
}

// SQLite calls this for each connection opened after its registration. The function is not
// declared SQLITE_DETERMINISTIC, so SQLite may not work it out once ahead of the rows; it has to
// run while words are being judged.
int AddCommitNowFunction(sqlite3* db, char**, const sqlite3_api_routines*) {
  return sqlite3_create_function_v2(db, "quorvel_commit_now", 0, SQLITE_UTF8, nullptr,
                                    CommitNowFunction, nullptr, nullptr, nullptr);
}

// A search judges the words in one statement and reads their pairs in
// others. A document committed meanwhile, with a word that was not there to
// be judged, must come whole or not at all: never with that word missing.
TEST_F(DatabaseTest, SearchShowsADocumentCommittedWhileItJudgesWholeOrNotAtAll) {
  // `plan` only labels failures. Which way the search really goes follows from `bulk` and from how
  // many pairs the criteria match.
  struct PlanCase {
    const char* plan;
    bool bulk;             // the writer is in a bulk load (no counts: every plan walks)
    const char* criteria;  // quorvel_commit_now() is added to them
  };
  const PlanCase kPlans[] = {
      // Few of the pairs match: they are fetched by word.
      {"fetched", false, "(woord = 'alpha' OR woord = 'gamma')"},
      // Most of them match: the documents are walked.
      {"walked", false, "( woord LIKE '**')"},
      {"walked in a bulk load", true, "(woord = 'alpha' OR woord = 'gamma')"},
  };
  // sqlite3_auto_extension takes a plain void function pointer but calls it with the arguments of
  // an extension's entry point, hence the cast. It must be registered before `reader` is opened,
  // or the criteria would name an unknown function.
  const auto auto_extension = reinterpret_cast<void (*)()>(&AddCommitNowFunction);
  ASSERT_EQ(sqlite3_auto_extension(auto_extension), SQLITE_OK);
  for (const PlanCase& c : kPlans) {
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    std::unique_ptr<Database> writer;
    ASSERT_TRUE(Database::Create(path, kLocale, 32, &writer).ok());
    ASSERT_TRUE(MakeIndexSchema(*writer).ok());
    bool deferred = false;
    if (c.bulk) {
      ASSERT_TRUE(writer->DeferWordIndexes(&deferred).ok() && deferred);
    }
    // Only alpha of these eight words fits the first criteria, so one pair in eight matches; "**"
    // matches all eight. That difference is what separates the fetched case from the walked one.
    // gamma is left out so that it first arrives with /two.
    ASSERT_TRUE(writer->AddIndexPairs("/one", {"alpha", "beta", "delta", "epsilon", "zeta",
                                               "eta", "theta", "iota"})
                    .ok());
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader).ok());

    Status committed;
    // Runs on this same thread, inside the reader's unfinished statement. The writer is a separate
    // connection, and write-ahead logging lets it commit while the other one reads.
    commit_now = [&] {
      committed = writer->BeginTrans();
      if (committed.ok()) committed = writer->AddIndexPairs("/two", {"alpha", "gamma"});
      if (committed.ok()) committed = writer->CommitTrans();
    };
    CrosstabRows rows;
    ASSERT_TRUE(
        ReadCrosstab(*reader, SearchQuery(std::string(c.criteria) + " AND quorvel_commit_now()"),
                     &rows)
            .ok())
        << c.plan;
    // The hook empties itself when it runs. Were it still set, nothing would have been committed
    // during the search and the checks below would prove nothing.
    ASSERT_FALSE(commit_now) << c.plan << ": the criteria were never judged";
    ASSERT_TRUE(committed.ok()) << c.plan << ": " << committed.description();
    // Seeing no /two at all is a valid result. The wrong one is /two with alpha alone: gamma did
    // not exist when the words were judged, so a search that mixed the states before and after the
    // commit would leave it out.
    for (const auto& [bestand, words] : rows) {
      if (bestand == "/two") {
        EXPECT_THAT(words, ElementsAre("alpha", "gamma")) << c.plan;
      }
    }
    // The next search sees the commit.
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery(c.criteria), &rows).ok()) << c.plan;
    EXPECT_THAT(rows, Contains(Pair("/two", ElementsAre("alpha", "gamma")))) << c.plan;
  }
  // The registration holds for the whole process, so without this the connections of later tests
  // would get the function too.
  sqlite3_cancel_auto_extension(auto_extension);
}

TEST_F(DatabaseTest, SecondWriterWaitsForTheFirstInsteadOfFailing) {
  std::unique_ptr<Database> first = OpenSecond();
  ASSERT_TRUE(first->BeginTrans().ok());
  ASSERT_TRUE(AddPair(*first, "first", "/1").ok());

  std::atomic<bool> started{false};
  Status begin, add, commit, autocommit;
  std::thread second([&]() {
    std::unique_ptr<Database> db;
    if (!Database::Open(path_, &db).ok()) return;
    // Set just before the wait begins, so the main thread knows that the request is about to be
    // made. Its further 300 ms give BeginTrans time to meet the lock that `first` holds.
    started = true;
    begin = db->BeginTrans();  // waits for `first`
    if (begin.ok()) add = AddPair(*db, "second", "/2");
    if (add.ok()) commit = db->CommitTrans();
    std::unique_ptr<Recordset> sizes;
    // Also covers a write outside any transaction, once the second connection's own has been
    // committed.
    autocommit = db->OpenTable("inhoud", &sizes);
    if (autocommit.ok()) {
      autocommit = AddRow(*sizes, {{"bestand", std::string("/2")}, {"grootte", std::string("1")}});
    }
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first->CommitTrans().ok());
  second.join();
  EXPECT_TRUE(begin.ok()) << begin.ToString();
  EXPECT_TRUE(add.ok()) << add.ToString();
  EXPECT_TRUE(commit.ok()) << commit.ToString();
  EXPECT_TRUE(autocommit.ok()) << autocommit.ToString();

  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord FROM index ORDER BY woord",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  EXPECT_THAT(Column(*rs), ElementsAre("first", "second"));
}

// Found by search texts holding a NUL (a web form's %00): the crosstab failed
// with a syntax error instead of selecting the words the literal names.
TEST_F(DatabaseTest, CriteriaLiteralHoldingANulSelectsExactlyItsText) {
  using namespace std::string_literals;
  // The plain "ab" is a decoy: if the NUL were dropped from the search text, the pattern would
  // become *ab* and find /a.
  ASSERT_TRUE(AddPair(*db_, "ab", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "a\0b"s, "/b").ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*a\0b*') "s), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/b", ElementsAre("a\0b"s))));
  // Upper case on both sides of the NUL shows that the comparison ignores case behind it as well
  // as before it.
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord = 'A\0B') "s), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/b", ElementsAre("a\0b"s))));
  // The doubled quotes belong to the literal, so all of this is one pattern that no word matches.
  // If the literal ended at the NUL, the rest would be read as SQL, and a condition such as
  // 'x'='x' could let every word in.
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*\0'' OR ''x''=''x*') "s), &rows).ok());
  EXPECT_THAT(rows, IsEmpty());
}

// Found by replacing the index file while a run wrote it: the run's log was
// left beside the new file and replayed into it at the next open, which then
// found the database disk image malformed.
TEST_F(DatabaseTest, FilePutInPlaceOfAnOpenDatabaseSurvivesItsClose) {
  ASSERT_TRUE(AddPair(*db_, "before", "/old").ok());
  const std::string other = folder_.File("other.mdb");
  {
    std::unique_ptr<Database> restored;
    ASSERT_TRUE(Database::Create(other, kLocale, 32, &restored).ok());
    ASSERT_TRUE(MakeIndexSchema(*restored).ok());
    ASSERT_TRUE(AddPair(*restored, "restored", "/new").ok());
  }
  // The rename puts another file under the name, while `db_` keeps the old one open. The new file
  // was closed at the end of the block above, before it was moved.
  std::filesystem::rename(other, path_);
  ASSERT_TRUE(db_->BeginTrans().ok());
  // The results are ignored on purpose: whether these writes succeed is not the question here,
  // only that none of them reaches the new file.
  for (int i = 0; i < 200; ++i) (void)AddPair(*db_, "after" + std::to_string(i), "/old");
  (void)db_->CommitTrans();
  // Destroying the Database closes its connection, the moment at which the old log must not end up
  // with the file now under that name.
  db_.reset();

  std::unique_ptr<Database> reopened;
  ASSERT_TRUE(Database::Open(path_, &reopened).ok());
  std::unique_ptr<Recordset> rows;
  ASSERT_TRUE(reopened->OpenRecordset("SELECT woord, bestand FROM index", RecordsetType::kSnapshot,
                                      {}, &rows)
                  .ok());
  // Only the new file's own row is there: neither "before" nor any of the "after" words came over
  // from the old database.
  EXPECT_THAT(Column(*rows), ElementsAre("restored"));
}

}  // namespace
}  // namespace quorvel::platform
