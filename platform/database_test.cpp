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
#include "platform/testing/temp_folder.h"
#include "platform/vocabulary_copy.h"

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

constexpr char kLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// The index schema, made the way the indexer makes it: field by field,
// index by index.
Status MakeIndexSchema(Database& db) {
  struct TableLayout {
    const char* table;
    std::vector<std::pair<const char*, FieldType>> fields;
    std::vector<std::pair<const char*, bool>> indexes;  // index on the field of its name; unique
  };
  const TableLayout layouts[] = {
      {"index",
       {{"woord", FieldType::kText}, {"bestand", FieldType::kText}, {"woordID", FieldType::kLong}},
       {{"woord", false}, {"bestand", false}}},
      {"verbodenwoord", {{"noway", FieldType::kText}}, {{"noway", false}}},
      {"htmlcode", {{"html", FieldType::kText}}, {{"html", false}}},
      {"inhoud", {{"bestand", FieldType::kText}, {"grootte", FieldType::kText}}, {{"bestand", true}}},
  };
  for (const TableLayout& layout : layouts) {
    TableDef table(layout.table);
    for (const auto& [name, type] : layout.fields) table.AppendField(table.CreateField(name, type));
    Status status = db.AppendTableDef(&table);
    if (!status.ok()) return status;
    for (const auto& [name, unique] : layout.indexes) {
      IndexDef index = table.CreateIndex(name);
      index.AppendField(index.CreateField(name));
      index.unique = unique;
      status = table.AppendIndex(index);
      if (!status.ok()) return status;
    }
  }
  return Status();
}

Status AddPair(Database& db, const std::string& woord, const std::string& bestand) {
  return db.Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)", {woord, bestand});
}

// Every row of a recordset from the current one on, field `field` as text.
std::vector<std::string> Column(Recordset& rs, int field = 0) {
  std::vector<std::string> values;
  while (!rs.AtEnd()) {
    values.push_back(IsNull(rs.Field(field)) ? "<null>" : ValueText(rs.Field(field)));
    if (!rs.MoveNext().ok()) break;
  }
  return values;
}

using CrosstabRows = std::vector<std::pair<std::string, std::vector<std::string>>>;

Status ReadCrosstab(Database& db, const std::string& sql, CrosstabRows* rows) {
  std::unique_ptr<Crosstab> crosstab;
  Status status = db.OpenCrosstab(sql, &crosstab);
  if (!status.ok()) return status;
  rows->clear();
  while (!crosstab->AtEnd()) {
    rows->emplace_back(crosstab->RowHeading(), crosstab->RowValues());
    status = crosstab->MoveNext();
    if (!status.ok()) return status;
  }
  return Status();
}

std::string SearchQuery(const std::string& criteria) {
  return "TRANSFORM First(Index.woord) AS FirstOfwoord     SELECT index.bestand From [Index] "
         "Where (" +
         criteria + ") GROUP BY index.bestand ORDER BY index.bestand PIVOT index.woord";
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::vector<std::string> Outside(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  const Status status = testing::OutsideSql(path, sql, &rows);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return rows;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(Database::Create(path_, kLocale, 32, &db_).ok());
    ASSERT_TRUE(MakeIndexSchema(*db_).ok());
  }

  std::unique_ptr<Database> OpenSecond() {
    std::unique_ptr<Database> second;
    EXPECT_TRUE(Database::Open(path_, &second).ok());
    return second;
  }

  testing::TempFolder folder_{"database"};
  std::string path_;
  std::unique_ptr<Database> db_;
};

// ---------------------------------------------------------------------------
// Creating and opening files.

TEST_F(DatabaseTest, CreatedFileOpensWithFourEmptyTables) {
  ASSERT_TRUE(db_->Close().ok());
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path_, &db).ok());
  for (const char* table : {"index", "verbodenwoord", "htmlcode", "inhoud"}) {
    std::unique_ptr<Recordset> rs;
    ASSERT_TRUE(db->OpenTable(table, &rs).ok()) << table;
    long count = -1;
    ASSERT_TRUE(rs->RecordCount(&count).ok());
    EXPECT_EQ(count, 0) << table;
    EXPECT_TRUE(rs->AtEnd());
  }
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db->OpenTable("index", &rs).ok());
  ASSERT_EQ(rs->FieldCount(), 3);
  EXPECT_EQ(rs->FieldName(0), "woord");
  EXPECT_EQ(rs->FieldName(1), "bestand");
  EXPECT_EQ(rs->FieldName(2), "woordID");
}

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

TEST(DatabaseCreateTest, FailsInAMissingFolderWithoutMakingAnything) {
  testing::TempFolder folder("database");
  std::unique_ptr<Database> db;
  const Status status = Database::Create(folder.File("missing/Quorvel.mdb"), kLocale, 32, &db);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("missing/Quorvel.mdb"));
  EXPECT_THAT(FolderEntries(folder.path()), IsEmpty());
}

TEST(DatabaseOpenTest, MissingFileIsNotFoundAndNotCreated) {
  testing::TempFolder folder("database");
  std::unique_ptr<Database> db;
  const Status status = Database::Open(folder.File("Quorvel.mdb"), &db);
  EXPECT_EQ(status.number(), kCouldNotFindFile);
  EXPECT_THAT(status.description(), HasSubstr(folder.File("Quorvel.mdb")));
  EXPECT_THAT(FolderEntries(folder.path()), IsEmpty());
}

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
    ASSERT_GT(good.size(), 4096u);
  }
  std::string random_bytes(5000, '\0');
  std::mt19937 random(7);
  for (char& c : random_bytes) c = static_cast<char>(random() & 0xff);
  std::string garbage_pages = good;
  for (std::size_t i = 100; i < garbage_pages.size(); ++i) garbage_pages[i] = static_cast<char>(i * 7);

  struct BadFile {
    const char* name;
    std::string content;
  };
  const BadFile bad_files[] = {
      {"empty", ""},
      {"text", "This is not a database.\r\nJust text.\r\n"},
      {"random", random_bytes},
      {"truncated", good.substr(0, 100)},
      {"garbage pages", garbage_pages},
  };
  for (const BadFile& bad : bad_files) {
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

TEST(DatabaseOpenTest, BuildsTheVocabularyOfAnOlderFile) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  RawSql(path, std::string(kOlderFileTables) +
         "INSERT INTO \"index\" (woord, bestand) VALUES ('cat', '/b'), ('Cat', '/a'), "
         "('dog', '/a'), ('CAT', '/a'), ('category', '/c'), ('bird', '/c');");
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Open(path, &db).ok());
  EXPECT_TRUE(db->HasVocabulary());

  CrosstabRows with, without;
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*cat*') "), &with).ok());
  db->UseVocabulary(false);
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*cat*') "), &without).ok());
  EXPECT_EQ(with, without);
  EXPECT_THAT(with, ElementsAre(Pair("/a", ElementsAre("Cat")), Pair("/b", ElementsAre("cat")),
                                Pair("/c", ElementsAre("category"))));

  // The triggers keep it up to date from now on.
  ASSERT_TRUE(AddPair(*db, "catalog", "/d").ok());
  db->UseVocabulary(true);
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
  ASSERT_TRUE(db->HasVocabulary());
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
  const std::vector<std::string> vocabulary =
      rows("SELECT hex(woord), uses FROM words ORDER BY woord COLLATE BINARY");
  EXPECT_EQ(vocabulary, rows("SELECT hex(woord), count(*) FROM [index] WHERE woord IS NOT NULL "
                             "GROUP BY woord COLLATE BINARY ORDER BY woord COLLATE BINARY"));
  EXPECT_THAT(vocabulary, ::testing::Contains("61620078=3"));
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
  EXPECT_TRUE(IsNull(index->Field("woordID")));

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

TEST_F(DatabaseTest, DocumentNamesCompareExactly) {
  std::unique_ptr<Recordset> sizes;
  ASSERT_TRUE(db_->OpenTable("inhoud", &sizes).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/site/A.htm")}, {"grootte", std::string("10")}}).ok());
  ASSERT_TRUE(AddRow(*sizes, {{"bestand", std::string("/site/a.htm")}, {"grootte", std::string("20")}}).ok());
  ASSERT_TRUE(sizes->SetIndex("bestand").ok());
  ASSERT_TRUE(sizes->Seek("/site/a.htm").ok());
  ASSERT_FALSE(sizes->NoMatch());
  EXPECT_EQ(ValueText(sizes->Field("grootte")), "20");
  ASSERT_TRUE(sizes->Seek("/SITE/A.HTM").ok());
  EXPECT_TRUE(sizes->NoMatch());

  // In a select: woord = compares without case, bestand = exactly.
  ASSERT_TRUE(AddPair(*db_, "Hello", "/site/A.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "hello", "/site/a.htm").ok());
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT bestand FROM index WHERE woord = ? ORDER BY bestand",
                                 RecordsetType::kSnapshot, {std::string("HELLO")}, &rs)
                  .ok());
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
  ASSERT_TRUE(db_->BeginTrans().ok());
  std::mt19937 random(11);
  const char* words[] = {"alpha", "Alpha", "beta", "GAMMA", "gamma", "delta"};
  std::vector<std::string> inserted;
  for (int i = 0; i < 500; ++i) {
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
    order.emplace_back(inserted[i] == "<null>" ? std::string() : "~" + key, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::string> want_bestand;
  for (const auto& [key, i] : order) want_bestand.push_back(std::to_string(i));

  ASSERT_TRUE(index->SetIndex("woord").ok());
  EXPECT_EQ(Column(*index, 1), want_bestand);
  EXPECT_TRUE(index->AtEnd());
  EXPECT_EQ(index->MoveNext().number(), kNoCurrentRecord);

  // A seek lands on the first row of its key; moving on continues in order.
  ASSERT_TRUE(index->Seek("GAMMA").ok());
  ASSERT_FALSE(index->NoMatch());
  const auto first_gamma = std::find_if(order.begin(), order.end(),
                                        [](const auto& o) { return o.first == "~gamma"; });
  const std::vector<std::string> rest(want_bestand.begin() + (first_gamma - order.begin()),
                                      want_bestand.end());
  EXPECT_EQ(Column(*index, 1), rest);

  ASSERT_TRUE(index->MoveLast().ok());
  EXPECT_EQ(ValueText(index->Field("bestand")), want_bestand.back());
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
  ASSERT_TRUE(index->AddNew().ok());
  EXPECT_EQ(index->SetField("nosuch", std::string("x")).number(), kUnknownField);
  EXPECT_EQ(index->SetIndex("nosuch").number(), kIndexNotFound);

  std::unique_ptr<Recordset> missing;
  EXPECT_EQ(db_->OpenTable("nosuch", &missing).number(), kTableNotFound);
  EXPECT_EQ(db_->OpenTable("vocabulary", &missing).number(), kTableNotFound);
}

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
  for (const char* word : {"apple", "Avocado", "banana", "ant", "50%", "505", "a_b", "axb"}) {
    ASSERT_TRUE(AddPair(*db_, word, "/x").ok());
  }
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index WHERE woord LIKE 'A*' ORDER BY woord",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  EXPECT_EQ(rs->FieldName(0), "woord");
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

  const Status escape = db_->OpenRecordset("SELECT * FROM index WHERE woord LIKE 'a' ESCAPE '!'",
                                           RecordsetType::kSnapshot, {}, &rs);
  EXPECT_FALSE(escape.ok());
  EXPECT_THAT(escape.description(), HasSubstr("ESCAPE"));
}

TEST_F(DatabaseTest, ParametersAreValuesNeverSql) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "o'clock", "/b").ok());
  std::unique_ptr<Recordset> rs;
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
  EXPECT_EQ(ValueText(rs->Field(0)), "w149");
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 150);
  EXPECT_EQ(rs->Delete().number(), kNotUpdatable);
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
  ASSERT_TRUE(rs->Edit().ok());
  EXPECT_EQ(rs->SetField(rs->FieldName(0), std::string("x")).number(),
            kNotUpdatable);  // an expression is no table field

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
  ASSERT_TRUE(AddPair(*other, "two", "/b").ok());
  EXPECT_TRUE(AddRow(*index, {{"woord", std::string("three")}, {"bestand", std::string("/a")}}).ok());
}

// ---------------------------------------------------------------------------
// Statements and transactions.

TEST_F(DatabaseTest, EmptyingTheIndexInATransaction) {
  std::unique_ptr<Database> other = OpenSecond();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(AddPair(*db_, "word" + std::to_string(i % 7), "/d" + std::to_string(i)).ok());
  ASSERT_TRUE(other->BeginTrans().ok());
  ASSERT_TRUE(other->Execute("Delete * FROM index").ok());
  ASSERT_TRUE(other->Execute("Delete * FROM inhoud").ok());
  // Not visible to others before the commit.
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("index", RecordsetType::kSnapshot, {}, &rs).ok());
  long count = 0;
  ASSERT_TRUE(rs->RecordCount(&count).ok());
  EXPECT_EQ(count, 50);
  ASSERT_TRUE(other->CommitTrans().ok());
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
  EXPECT_THAT(Column(*rs, 1), ElementsAre("1"));
}

TEST_F(DatabaseTest, RollbackUndoesAndMisuseIsReported) {
  ASSERT_TRUE(db_->BeginTrans().ok());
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
  const Status two = db_->Execute("DELETE FROM index WHERE woord = 'x'; DELETE FROM index");
  EXPECT_EQ(two.number(), kSyntaxError);
  ASSERT_TRUE(rs->MoveFirst().ok());
  EXPECT_THAT(Column(*rs), ElementsAre("kept"));

  const Status bad = db_->Execute("DELETE FROM nosuch");
  EXPECT_EQ(bad.number(), kEngineErrorBase + SQLITE_ERROR);
  EXPECT_THAT(bad.description(), HasSubstr("no such table: nosuch"));
  EXPECT_THAT(bad.description(), HasSubstr(path_));
}

TEST_F(DatabaseTest, RecordsetsOutlivingTheirDatabaseFailCleanly) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "cat", "/b").ok());
  std::unique_ptr<Recordset> table, snapshot;
  std::unique_ptr<Crosstab> crosstab;
  ASSERT_TRUE(db_->OpenTable("index", &table).ok());
  ASSERT_TRUE(db_->OpenRecordset("SELECT * FROM index", RecordsetType::kSnapshot, {}, &snapshot).ok());
  ASSERT_TRUE(db_->OpenCrosstab(SearchQuery("woord LIKE '*'"), &crosstab).ok());
  ASSERT_TRUE(db_->Close().ok());
  EXPECT_EQ(table->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(snapshot->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(crosstab->MoveNext().number(), kDatabaseClosed);
  EXPECT_EQ(db_->Execute("DELETE FROM index").number(), kDatabaseClosed);
  db_.reset();
  EXPECT_EQ(table->AddNew().number(), kDatabaseClosed);
}

// How SQLite answers the run's lookup of one pair.
std::string PairLookupPlan(Database& db) {
  std::unique_ptr<Recordset> rs;
  EXPECT_TRUE(db.OpenRecordset(
                    "EXPLAIN QUERY PLAN SELECT * FROM index WHERE woord = ? AND bestand = ?",
                    RecordsetType::kSnapshot, {std::string("a"), std::string("b")}, &rs)
                  .ok());
  std::string plan;
  if (rs) {
    for (const std::string& line : Column(*rs, 3)) plan += line + "\n";
  }
  return plan;
}

// A pair looked up by "woord = ? AND bestand = ?" is found among the pairs of
// its document; through the word index alone a common word would scan a pair
// per document.
TEST_F(DatabaseTest, PairLookupGoesToThePairsOfItsDocument) {
  EXPECT_THAT(PairLookupPlan(*db_), AllOf(HasSubstr("SEARCH p USING "),
                                          HasSubstr("rowid>? AND rowid<?"), Not(HasSubstr("SCAN"))));
}

// ---------------------------------------------------------------------------
// Crosstabs.

TEST_F(DatabaseTest, CrosstabGivesOneRowPerDocumentInExactOrder) {
  const std::pair<const char*, const char*> pairs[] = {
      {"cat", "/site/b.htm"},      {"Category", "/site/b.htm"}, {"dog", "/site/b.htm"},
      {"CAT", "/site/A.htm"},      {"cat", "/site/a.htm"},      {"Cat", "/site/a.htm"},
      {"concatenate", "/site/c.htm"}, {"bird", "/site/d.htm"},  {"catalog", "/site/a.htm"},
  };
  for (const auto& [woord, bestand] : pairs) ASSERT_TRUE(AddPair(*db_, woord, bestand).ok());

  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db_,
                           SearchQuery("( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') "), &rows)
                  .ok());
  // Ascending by exact compare ("/site/A.htm" before "/site/a.htm"); the
  // words of a row distinct without case, the first form met kept, in
  // word order.
  EXPECT_THAT(rows, ElementsAre(Pair("/site/A.htm", ElementsAre("CAT")),
                                Pair("/site/a.htm", ElementsAre("cat", "catalog")),
                                Pair("/site/b.htm", ElementsAre("cat", "Category", "dog")),
                                Pair("/site/c.htm", ElementsAre("concatenate"))));

  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*zebra*') "), &rows).ok());
  EXPECT_THAT(rows, IsEmpty());
  std::unique_ptr<Crosstab> crosstab;
  ASSERT_TRUE(db_->OpenCrosstab(SearchQuery("( woord LIKE '*zebra*') "), &crosstab).ok());
  EXPECT_TRUE(crosstab->AtEnd());
  EXPECT_EQ(crosstab->MoveNext().number(), kNoCurrentRecord);
}

// A document name an outside tool stored as a blob sorts after every text,
// as the engine orders `bestand`: on each plan the rows come in that
// order, as judging every row gives them.
TEST_F(DatabaseTest, DocumentNamesStoredAsBlobsComeWhereTheEngineSortsThemOnEveryPlan) {
  const auto add_blob = [this](const std::string& woord, const std::string& bestand) {
    return db_->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, CAST(? AS BLOB))",
                        {woord, bestand});
  };
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(AddPair(*db_, "filler", "/f" + std::to_string(10 + i)).ok());
  }
  ASSERT_TRUE(AddPair(*db_, "rare", "/c").ok());
  ASSERT_TRUE(add_blob("rare", "/a").ok());
  ASSERT_TRUE(add_blob("rare", "/d").ok());
  ASSERT_TRUE(AddPair(*db_, "rare", "/b").ok());
  // Most pairs are the blobs' own: a search for them walks the documents.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(add_blob("own" + std::to_string(i), "/a").ok());
    ASSERT_TRUE(add_blob("own" + std::to_string(i), "/d").ok());
  }
  db_->RefreshWordCopy();
  const struct {
    const char* plan;
    const char* criteria;
    std::vector<std::string> documents;
  } kPlans[] = {
      {"fetched by word", "woord = 'rare'", {"/b", "/c", "/a", "/d"}},
      {"walked", "( woord LIKE '*r*') OR ( woord LIKE 'own*') ", {}},
      {"walked, blobs only", "( woord LIKE 'own*') ", {"/a", "/d"}},
  };
  for (const auto& c : kPlans) {
    CrosstabRows rows, judged;
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c.criteria), &rows).ok()) << c.plan;
    db_->UseVocabulary(false);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c.criteria), &judged).ok()) << c.plan;
    db_->UseVocabulary(true);
    EXPECT_EQ(rows, judged) << c.plan;
    std::vector<std::string> documents;
    for (const auto& row : rows) documents.push_back(row.first);
    ASSERT_GE(documents.size(), 2u) << c.plan;
    EXPECT_THAT(std::vector<std::string>(documents.end() - 2, documents.end()),
                ElementsAre("/a", "/d"))
        << c.plan;
    if (!c.documents.empty()) {
      EXPECT_EQ(documents, c.documents) << c.plan;
    }

    // A search that judges rows by marks alone walks on in one statement
    // from the row it stands on.
    std::unique_ptr<Crosstab> crosstab;
    ASSERT_TRUE(db_->OpenCrosstab(SearchQuery(c.criteria), &crosstab).ok()) << c.plan;
    crosstab->UseMarks([](const std::string&, Crosstab::ValueMarks* marks) { (*marks)[0] = 1; },
                       1);
    std::vector<std::string> marked;
    while (!crosstab->AtEnd()) {
      marked.push_back(crosstab->RowHeading());
      ASSERT_TRUE(crosstab->MoveNext().ok()) << c.plan;
    }
    EXPECT_EQ(marked, documents) << c.plan;
  }
}

// Criteria made only of tests of the word against literals are judged
// word by word by the program; any other criteria by the engine. Both give
// the same rows: each case against itself with "AND 1 = 1", which the
// program leaves to the engine.
TEST_F(DatabaseTest, CriteriaOfWordTestsGiveWhatTheEngineGives) {
  const std::pair<const char*, const char*> pairs[] = {
      {"Garden", "/a"}, {"garden", "/b"}, {"gardens", "/c"}, {"o'neil", "/d"},
      {"x%y", "/e"},    {"a_b", "/f"},    {"axb", "/g"},     {"#1", "/h"},
      {"caf\xc3\xa9", "/i"}, {"CAF\xc3\x89", "/j"}, {"", "/k"},
  };
  for (const auto& [woord, bestand] : pairs) ASSERT_TRUE(AddPair(*db_, woord, bestand).ok());
  ASSERT_TRUE(db_->Execute("INSERT INTO [index] (woord, bestand) VALUES (CAST('garden' AS BLOB), '/blob')")
                  .ok());
  const char* const cases[] = {
      "( woord LIKE '*garden*') ",
      "( woord = 'GARDEN')",
      "woord == 'garden' OR woord = 'nothing'",
      "( woord LIKE '*o''n*') OR ( woord = 'x%y')",
      "((woord LIKE 'a?b') OR ((WOORD like '[#]1')))",
      "\"woord\" = 'caf\xc3\xa9'",
      "woord LIKE '*\xc3\xa9'",
      "( woord LIKE '**') ",
      "woord = ''",
      "woord LIKE 'a_b'",
  };
  for (const char* criteria : cases) {
    CrosstabRows by_program, by_engine;
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(criteria), &by_program).ok()) << criteria;
    ASSERT_TRUE(
        ReadCrosstab(*db_, SearchQuery(std::string("(") + criteria + ") AND 1 = 1"), &by_engine)
            .ok())
        << criteria;
    EXPECT_EQ(by_program, by_engine) << criteria;
    EXPECT_FALSE(by_program.empty()) << criteria;
  }
  // What the engine alone understands still reaches it.
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("woord LIKE 'gard' || 'en'"), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a", ElementsAre("Garden")), Pair("/b", ElementsAre("garden")),
                                Pair("/blob", ElementsAre("garden"))));
}

// The program's test function runs only with a test the program bound: from
// SQL text, or inside a view of the file, it fails and reads nothing.
TEST_F(DatabaseTest, TheProgramsTestFunctionCannotBeCalledFromOutside) {
  ASSERT_TRUE(AddPair(*db_, "garden", "/a").ok());
  std::unique_ptr<Recordset> rs;
  Status direct = db_->OpenRecordset("SELECT quorvel_test(?, woord) FROM words",
                                     RecordsetType::kSnapshot, {std::string("x")}, &rs);
  if (direct.ok()) direct = rs->MoveNext();
  EXPECT_FALSE(direct.ok());
  EXPECT_THAT(direct.description(), HasSubstr("quorvel_test takes a test that the program binds"));
  ASSERT_TRUE(db_->Execute("CREATE VIEW tested AS SELECT quorvel_test(1, woord) AS t FROM words")
                  .ok());
  Status viewed = db_->OpenRecordset("SELECT t FROM tested", RecordsetType::kSnapshot, {}, &rs);
  if (viewed.ok()) viewed = rs->MoveNext();
  EXPECT_FALSE(viewed.ok());
  EXPECT_THAT(viewed.description(), HasSubstr("unsafe use of quorvel_test"));
}

TEST_F(DatabaseTest, CrosstabFailuresAreReportedNotCrashedOn) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  std::unique_ptr<Crosstab> crosstab;
  const Status malformed = db_->OpenCrosstab("TRANSFORM nonsense", &crosstab);
  EXPECT_EQ(malformed.number(), kSyntaxError);

  const Status refused = db_->OpenCrosstab(SearchQuery("nosuch(woord)"), &crosstab);
  EXPECT_FALSE(refused.ok());
  EXPECT_THAT(refused.description(), HasSubstr("no such function: nosuch"));

  const Status column = db_->OpenCrosstab(SearchQuery("nosuch = 1"), &crosstab);
  EXPECT_THAT(column.description(), HasSubstr("no such column: nosuch"));

  const Status table = db_->OpenCrosstab(
      "TRANSFORM First(woord) SELECT bestand FROM nosuch GROUP BY bestand PIVOT woord", &crosstab);
  EXPECT_EQ(table.number(), kTableNotFound);
  const Status field = db_->OpenCrosstab(
      "TRANSFORM First(woord) SELECT nosuch FROM index GROUP BY nosuch PIVOT woord", &crosstab);
  EXPECT_EQ(field.number(), kUnknownField);

  // The criteria stay one condition inside the query.
  const Status escape = db_->OpenCrosstab(
      SearchQuery("woord LIKE 'a'); DELETE FROM inhoud; SELECT (1"), &crosstab);
  EXPECT_EQ(escape.number(), kSyntaxError);
  const Status comment =
      db_->OpenCrosstab(SearchQuery("woord LIKE 'a') -- ") + "\n", &crosstab);
  EXPECT_EQ(comment.number(), kSyntaxError);
}

// The vocabulary must never change a result: the same searches over the
// same rows, with it and without it, after inserts, deletes and edits done
// every way the layer offers.
TEST_F(DatabaseTest, VocabularyGivesTheSameRowsAsGroupingEveryRow) {
  std::mt19937 random(2024);
  const std::string letters = "abcdeABCDE";
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db_->OpenTable("index", &index).ok());
  ASSERT_TRUE(db_->BeginTrans().ok());
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    const int length = 3 + static_cast<int>(random() % 4);
    for (int k = 0; k < length; ++k) word += letters[random() % letters.size()];
    const int document = static_cast<int>(random() % 120);
    const std::string bestand = (document % 2 ? "/Doc/" : "/doc/") + std::to_string(document);
    ASSERT_TRUE(AddRow(*index, {{"woord", word}, {"bestand", bestand}}).ok());
  }
  ASSERT_TRUE(db_->CommitTrans().ok());
  // Deletes through a cursor and a statement, edits that change the word
  // (also only its case), and a row without a word.
  ASSERT_TRUE(index->SetIndex("bestand").ok());
  for (int i = 0; i < 40 && !index->AtEnd(); ++i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(index->Delete().ok());
    } else {
      ASSERT_TRUE(index->Edit().ok());
      const std::string word = UpperCase(ValueText(index->Field("woord")));
      ASSERT_TRUE(index->SetField("woord", i % 3 == 1 ? word : std::string("edited")).ok());
      ASSERT_TRUE(index->Update().ok());
    }
    ASSERT_TRUE(index->MoveNext().ok());
  }
  ASSERT_TRUE(db_->Execute("DELETE FROM index WHERE bestand = ?", {std::string("/doc/4")}).ok());
  ASSERT_TRUE(db_->Execute("UPDATE index SET woord = 'abc' WHERE bestand = '/Doc/5'").ok());
  ASSERT_TRUE(AddRow(*index, {{"bestand", std::string("/doc/null")}}).ok());

  // The vocabulary counts every exact form.
  std::unique_ptr<Recordset> rs;
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord || '=' || uses FROM words ORDER BY 1",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  const std::vector<std::string> vocabulary = Column(*rs);
  ASSERT_TRUE(db_->OpenRecordset("SELECT woord || '=' || count(*) FROM index WHERE woord IS NOT "
                                 "NULL GROUP BY woord COLLATE BINARY ORDER BY 1",
                                 RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  EXPECT_EQ(vocabulary, Column(*rs));

  const char* criteria[] = {
      "( woord LIKE '*abc*') ",                             // few rows
      "( woord LIKE '*ABC*')  OR ( woord LIKE '*dead*') ",  // two terms
      "( woord LIKE '*a*') ",                               // most rows
      "( woord LIKE '**') ",                                // the empty search: every row
      "( woord LIKE 'a*') ",
      "( woord LIKE '*e') ",
      "( woord LIKE '?b*') ",
      "( woord LIKE '*[cd]e*') ",
      "( woord LIKE '*[!abc]') ",
      "( woord LIKE '*#*') ",        // no digits: no rows
      "( woord LIKE '*edited*') ",
      "woord = 'ABC'",               // = compares without case
      "woord >= 'd'",
      "woord LIKE '*a*' AND bestand LIKE '*1*'",  // names another field
      "woordID IS NULL AND woord LIKE 'b*'",
      "woord IN (SELECT noway FROM verbodenwoord)",
  };
  for (const char* c : criteria) {
    CrosstabRows with, without;
    db_->UseVocabulary(true);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c), &with).ok()) << c;
    db_->UseVocabulary(false);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c), &without).ok()) << c;
    EXPECT_EQ(with, without) << c;
  }
  CrosstabRows all;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '**') "), &all).ok());
  EXPECT_GT(all.size(), 100u);
}

// ---------------------------------------------------------------------------
// Bulk loading: the word indexes deferred while an empty index fills.

// The rows of a bulk load: documents written one transaction each through a
// table cursor, as a run writes them, with words that differ only in case.
void WriteDocuments(Database& db, int first, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::string letters = "abcdeABCDE";
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db.OpenTable("index", &index).ok());
  for (int d = first; d < first + count; ++d) {
    ASSERT_TRUE(db.BeginTrans().ok());
    for (int w = 0; w < 40; ++w) {
      std::string word;
      const int length = 3 + static_cast<int>(random() % 3);
      for (int k = 0; k < length; ++k) word += letters[random() % letters.size()];
      ASSERT_TRUE(AddRow(*index, {{"woord", word}, {"bestand", "/doc/" + std::to_string(d)}}).ok());
    }
    ASSERT_TRUE(db.CommitTrans().ok());
  }
}

// What searches see and what the file holds besides the rows.
struct WordIndexState {
  bool word_index = false;  // the pairs can be found by word
  bool vocabulary = false;
  bool words_in_order = false;  // the words can be read in order (woord) through an index
  std::vector<std::string> counts;    // vocabulary rows, word=uses
  std::vector<std::string> expected;  // the same counted from the rows
  std::vector<std::string> layout;    // indexes and triggers of the pairs and the words
};

WordIndexState ReadWordIndexState(Database& db) {
  WordIndexState state;
  std::unique_ptr<Recordset> rs;
  EXPECT_TRUE(db.OpenRecordset("SELECT name FROM sqlite_schema WHERE type IN ('index', "
                               "'trigger') AND tbl_name IN ('pairs', 'words') ORDER BY name",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.layout = Column(*rs);
  state.word_index =
      std::find(state.layout.begin(), state.layout.end(), "pairs.word") != state.layout.end();
  state.vocabulary = db.HasVocabulary();
  EXPECT_TRUE(db.OpenRecordset("SELECT count(*) FROM pragma_index_list('words') "
                               "WHERE name = 'words.woord' AND NOT partial",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.words_in_order = Column(*rs) == std::vector<std::string>{"1"};
  if (state.vocabulary &&
      db.OpenRecordset("SELECT woord || '=' || uses FROM words ORDER BY woord COLLATE BINARY",
                       RecordsetType::kSnapshot, {}, &rs)
          .ok()) {
    state.counts = Column(*rs);
  }
  EXPECT_TRUE(db.OpenRecordset("SELECT woord || '=' || count(*) FROM index WHERE woord IS NOT "
                               "NULL GROUP BY woord COLLATE BINARY ORDER BY woord COLLATE BINARY",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.expected = Column(*rs);
  return state;
}

const char* const kBulkCriteria[] = {
    "( woord LIKE '*abc*') ",
    "( woord LIKE '*a*') ",
    "( woord LIKE '**') ",
    "woord = 'ABC'",
    "( woord LIKE '*ABC*')  OR ( woord LIKE '*dead*') ",
    "woord LIKE '*a*' AND bestand LIKE '*1*'",
};

std::vector<CrosstabRows> Searches(Database& db) {
  std::vector<CrosstabRows> results;
  for (const char* criteria : kBulkCriteria) {
    CrosstabRows rows;
    EXPECT_TRUE(ReadCrosstab(db, SearchQuery(criteria), &rows).ok()) << criteria;
    results.push_back(std::move(rows));
  }
  return results;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

TEST_F(DatabaseTest, DeferredWordIndexesKeepSearchesRightAndComeBackWhole) {
  std::unique_ptr<Database> before = OpenSecond();  // opened with the vocabulary in place
  const WordIndexState live = ReadWordIndexState(*db_);
  ASSERT_TRUE(live.word_index && live.vocabulary && live.words_in_order);
  ASSERT_EQ(live.layout.size(), 10u);  // 4 indexes, 3 counting triggers, 3 keeping the copy

  bool deferred = false;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  EXPECT_TRUE(db_->WordIndexesDeferred());
  EXPECT_TRUE(Exists(path_ + "-bulk"));
  WriteDocuments(*db_, 0, 60, 7);

  // Meanwhile a connection opened now leaves the file as the load has it,
  // cannot start a load of its own, and every connection still finds every
  // matching row, by walking them.
  std::unique_ptr<Database> during = OpenSecond();
  const WordIndexState deferred_state = ReadWordIndexState(*during);
  EXPECT_FALSE(deferred_state.word_index);
  EXPECT_FALSE(deferred_state.vocabulary);
  EXPECT_FALSE(deferred_state.words_in_order);
  bool second = true;
  ASSERT_TRUE(during->DeferWordIndexes(&second).ok());
  EXPECT_FALSE(second);
  const std::vector<CrosstabRows> walked = Searches(*during);
  EXPECT_EQ(Searches(*before), walked);
  EXPECT_GT(walked[2].size(), 50u);
  // Nor is there a copy of the words until the end, whoever closes.
  during.reset();
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM words_copy"), ElementsAre("0"));
  during = OpenSecond();

  ASSERT_TRUE(db_->RestoreWordIndexes().ok());
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM words_copy"), ElementsAre("1"));
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  for (Database* db : {db_.get(), before.get(), during.get()}) {
    const WordIndexState restored = ReadWordIndexState(*db);
    EXPECT_TRUE(restored.word_index);
    EXPECT_TRUE(restored.vocabulary);
    EXPECT_TRUE(restored.words_in_order);
    EXPECT_EQ(restored.counts, restored.expected);
    EXPECT_EQ(restored.layout, live.layout);
    EXPECT_EQ(Searches(*db), walked);
  }
  db_->UseVocabulary(false);
  EXPECT_EQ(Searches(*db_), walked);
  db_->UseVocabulary(true);

  // The triggers count again, and the run's lookup keeps its plan.
  WriteDocuments(*db_, 60, 5, 8);
  const WordIndexState after = ReadWordIndexState(*db_);
  EXPECT_EQ(after.counts, after.expected);
  EXPECT_THAT(PairLookupPlan(*db_), AllOf(HasSubstr("rowid>? AND rowid<?"), Not(HasSubstr("SCAN"))));
}

// The row count of `index` comes from the vocabulary when it is whole, and
// must be what counting the rows gives in every state of the file.
TEST_F(DatabaseTest, RowCountOfTheIndexIsTheCountOfItsRows) {
  const auto counted = [&](Database& db, const std::string& table) {
    std::unique_ptr<Recordset> rs;
    EXPECT_TRUE(db.OpenRecordset("SELECT count(*) FROM [" + table + "]", RecordsetType::kSnapshot,
                                 {}, &rs)
                    .ok());
    return std::stoll(Column(*rs, 0).at(0));
  };
  const auto expect_count = [&](Database& db, const std::string& table, const char* state) {
    std::int64_t count = -1;
    ASSERT_TRUE(db.CountRows(table, &count).ok()) << state;
    EXPECT_EQ(count, counted(db, table)) << state;
  };
  expect_count(*db_, "index", "empty");
  WriteDocuments(*db_, 0, 20, 3);
  ASSERT_TRUE(db_->Execute("INSERT INTO [index] (woord, bestand) VALUES (NULL, 'x'), ('Apple', 'x'), "
                           "('apple', 'y'), ('APPLE', 'z')")
                  .ok());
  ASSERT_TRUE(db_->HasVocabulary());
  expect_count(*db_, "index", "with the vocabulary");
  expect_count(*db_, "inhoud", "another table");
  ASSERT_TRUE(db_->Execute("DELETE FROM [index] WHERE woord = 'apple' OR bestand = 'x'").ok());
  expect_count(*db_, "index", "after deleting rows");
  db_->UseVocabulary(false);
  expect_count(*db_, "index", "counting the rows");
  db_->UseVocabulary(true);

  ASSERT_TRUE(db_->Execute("DELETE FROM [index]").ok());
  bool deferred = false;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  WriteDocuments(*db_, 0, 5, 4);
  expect_count(*db_, "index", "deferred");
  ASSERT_TRUE(db_->RestoreWordIndexes().ok());
  expect_count(*db_, "index", "restored");

  std::int64_t count = 0;
  EXPECT_FALSE(db_->CountRows("no such table", &count).ok());
}

TEST_F(DatabaseTest, WordIndexesOfAFilledIndexStayLive) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  bool deferred = true;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  EXPECT_FALSE(deferred);
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  const WordIndexState state = ReadWordIndexState(*db_);
  EXPECT_TRUE(state.word_index);
  EXPECT_TRUE(state.vocabulary);
  EXPECT_EQ(state.counts, std::vector<std::string>{"cat=1"});
  ASSERT_TRUE(db_->RestoreWordIndexes().ok());  // nothing to restore

  ASSERT_TRUE(db_->Execute("Delete * FROM index").ok());
  ASSERT_TRUE(db_->BeginTrans().ok());
  EXPECT_EQ(db_->DeferWordIndexes(&deferred).number(), kNotSupported);
  EXPECT_FALSE(deferred);
  ASSERT_TRUE(db_->Rollback().ok());
  EXPECT_TRUE(ReadWordIndexState(*db_).vocabulary);

  // Closing a connection that still defers them builds them.
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  WriteDocuments(*db_, 0, 3, 9);
  ASSERT_TRUE(db_->Close().ok());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  std::unique_ptr<Database> reopened = OpenSecond();
  const WordIndexState closed = ReadWordIndexState(*reopened);
  EXPECT_TRUE(closed.word_index);
  EXPECT_EQ(closed.counts, closed.expected);
}

// The writer remembers the numbers of the words it added. A word deleted
// meanwhile (by another connection or by a statement of its own) or rolled
// back must be added again, never be left as a pair without its word.
TEST_F(DatabaseTest, WordsThatWentSinceTheWriterAddedThemComeBack) {
  for (bool bulk : {true, false}) {
    ASSERT_TRUE(db_->Execute("Delete * FROM index").ok());
    bool deferred = false;
    if (bulk) {
      ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
    }
    ASSERT_EQ(deferred, bulk);
    std::unique_ptr<Database> other = OpenSecond();
    ASSERT_TRUE(db_->AddIndexPairs("/a", {"apple", "pear", "plum"}).ok());
    ASSERT_TRUE(other->DeleteIndexWord("APPLE").ok());
    ASSERT_TRUE(db_->AddIndexPairs("/b", {"apple"}).ok());
    ASSERT_TRUE(db_->Execute("DELETE FROM index WHERE woord = 'pear'").ok());
    ASSERT_TRUE(db_->AddIndexPairs("/c", {"pear"}).ok());
    ASSERT_TRUE(db_->BeginTrans().ok());
    ASSERT_TRUE(db_->AddIndexPairs("/d", {"fig"}).ok());
    ASSERT_TRUE(db_->Rollback().ok());
    ASSERT_TRUE(db_->AddIndexPairs("/e", {"fig", "plum"}).ok());
    if (bulk) {
      ASSERT_TRUE(db_->RestoreWordIndexes().ok());
    }
    std::unique_ptr<Recordset> rs;
    ASSERT_TRUE(db_->OpenRecordset("SELECT woord || bestand FROM index_rows ORDER BY pair",
                                   RecordsetType::kSnapshot, {}, &rs)
                    .ok());
    EXPECT_THAT(Column(*rs), ElementsAre("plum/a", "apple/b", "pear/c", "fig/e", "plum/e"))
        << "bulk " << bulk;
    const WordIndexState state = ReadWordIndexState(*db_);
    EXPECT_EQ(state.counts, state.expected);
  }
}

// A process killed in the middle of a bulk load leaves the file without its
// word index and vocabulary (and its lock file, no longer locked). The next
// open builds them: the rows of every committed document are found, by the
// vocabulary as by walking.
TEST_F(DatabaseTest, OpenBuildsTheWordIndexesAKilledBulkLoadLeftOut) {
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();  // no connection of this process may cross the fork
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<Database> db;
    bool deferred = false;
    if (!Database::Open(path_, &db).ok() || !db->DeferWordIndexes(&deferred).ok() || !deferred) {
      ::_exit(2);
    }
    WriteDocuments(*db, 0, 30, 11);
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(Exists(path_ + "-bulk"));

  std::unique_ptr<Database> reopened = OpenSecond();
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  const WordIndexState state = ReadWordIndexState(*reopened);
  EXPECT_TRUE(state.word_index);
  EXPECT_TRUE(state.vocabulary);
  EXPECT_TRUE(state.words_in_order);
  EXPECT_FALSE(state.expected.empty());
  EXPECT_EQ(state.counts, state.expected);
  EXPECT_EQ(state.layout.size(), 10u);
  const std::vector<CrosstabRows> with = Searches(*reopened);
  EXPECT_EQ(with[2].size(), 30u);  // every committed document
  reopened->UseVocabulary(false);
  EXPECT_EQ(Searches(*reopened), with);
}

// The web search opens the file under an account that may only read it, its
// folder and its log files: the log files must outlast every writer, and the
// reading connection must never write.
TEST_F(DatabaseTest, LogFilesOutliveTheWriterAndAReadOnlyConnectionChangesNothing) {
  ASSERT_TRUE(AddPair(*db_, "garden", "/a.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "winter", "/b.htm").ok());
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();
  struct stat file {}, log {}, log_index {};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  ASSERT_EQ(::stat((path_ + "-wal").c_str(), &log), 0);
  ASSERT_EQ(::stat((path_ + "-shm").c_str(), &log_index), 0);
  EXPECT_EQ(log.st_size, 0);  // checkpointed on close, only emptied
  EXPECT_EQ(log.st_mode & 0777, file.st_mode & 0777);
  EXPECT_EQ(log_index.st_mode & 0777, file.st_mode & 0777);
  const std::string before = testing::Slurp(path_);

  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path_, &reader, OpenMode::kReadOnly).ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden"))));
  const Status write = AddPair(*reader, "summer", "/c.htm");
  EXPECT_EQ(write.number(), kEngineErrorBase + 8) << write.ToString();
  ASSERT_TRUE(reader->Close().ok());

  // The reader is the files' owner here, and could have deleted them.
  EXPECT_TRUE(Exists(path_ + "-wal"));
  EXPECT_TRUE(Exists(path_ + "-shm"));
  EXPECT_EQ(testing::Slurp(path_), before);
  EXPECT_EQ(testing::Slurp(path_ + "-wal"), "");
}

// An outside program that closes the file last (the sqlite3 shell) copies
// the log into the file and removes the log and its index.
void CloseAsAnOutsideToolDoes(const std::string& path) {
  RawSql(path, "SELECT count(*) FROM \"index\";");
  ASSERT_FALSE(Exists(path + "-wal"));
  ASSERT_FALSE(Exists(path + "-shm"));
}

TEST_F(DatabaseTest, ReadOnlyConnectionReadsAFileWhoseLogAnOutsideToolRemovedAndMakesNothing) {
  ASSERT_TRUE(AddPair(*db_, "garden", "/a.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "winter", "/b.htm").ok());
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();
  CloseAsAnOutsideToolDoes(path_);
  const std::vector<std::string> entries = FolderEntries(folder_.path());
  const std::string before = testing::Slurp(path_);

  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path_, &reader, OpenMode::kReadOnly).ok());
  EXPECT_TRUE(reader->ReadsMainFileAlone());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden"))));
  EXPECT_TRUE(reader->ConfirmRead().ok());
  const Status write = AddPair(*reader, "summer", "/c.htm");
  EXPECT_EQ(write.number(), kEngineErrorBase + 8) << write.ToString();
  ASSERT_TRUE(reader->Close().ok());

  EXPECT_EQ(FolderEntries(folder_.path()), entries);
  EXPECT_EQ(testing::Slurp(path_), before);
}

// The file is read alone through a URI of its path: names that mean
// something in a URI, and a path relative to the current folder (an empty
// `database` option), open the very file.
TEST(DatabaseReadAloneTest, AFileOfAnyNameIsReadWithoutItsLog) {
  testing::TempFolder folder("database");
  const std::filesystem::path previous = std::filesystem::current_path();
  for (const char* name : {"plain", "hash#1", "query?immutable=0&x", "percent%41", "relative"}) {
    const std::filesystem::path where = folder.path() / name;
    std::filesystem::create_directories(where);
    const bool relative = std::string(name) == "relative";
    const std::string path = relative ? "Quorvel.mdb" : (where / "Quorvel.mdb").string();
    if (relative) std::filesystem::current_path(where);
    {
      std::unique_ptr<Database> db;
      ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok()) << name;
      ASSERT_TRUE(MakeIndexSchema(*db).ok());
      ASSERT_TRUE(db->AddIndexPairs(std::string("/") + name, {"garden"}).ok());
    }
    CloseAsAnOutsideToolDoes(path);
    std::unique_ptr<Database> reader;
    const Status opened = Database::Open(path, &reader, OpenMode::kReadOnly);
    ASSERT_TRUE(opened.ok()) << name << ": " << opened.ToString();
    EXPECT_TRUE(reader->ReadsMainFileAlone()) << name;
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
    EXPECT_THAT(rows, ElementsAre(Pair(std::string("/") + name, ElementsAre("garden")))) << name;
    EXPECT_TRUE(reader->ConfirmRead().ok()) << name;
    reader.reset();
    EXPECT_THAT(FolderEntries(where), ElementsAre("Quorvel.mdb")) << name;
    std::filesystem::current_path(previous);
  }
}

// A writer that starts while a reader reads the file without its log: the
// reader learns that what it read may not hold, and the writer's log stays
// in place for the next read, which sees the writer's rows.
TEST(DatabaseReadAloneTest, AWriterDuringTheReadIsToldAndItsLogKeptForTheNextRead) {
  const struct {
    const char* writer;
    std::function<void(const std::string& path)> write;
  } kWriters[] = {
      {"an outside tool that copies its log into the file and closes it last",
       [](const std::string& path) {
         RawSql(path,
                "INSERT INTO \"index\"(woord, bestand) VALUES ('garden', '/c.htm');"
                "PRAGMA wal_checkpoint(TRUNCATE);");
       }},
      {"a run of this layer",
       [](const std::string& path) {
         std::unique_ptr<Database> writer;
         ASSERT_TRUE(Database::Open(path, &writer).ok());
         ASSERT_TRUE(writer->AddIndexPairs("/c.htm", {"garden"}).ok());
         ASSERT_TRUE(writer->Close().ok());
       }},
  };
  for (const auto& c : kWriters) {
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    {
      std::unique_ptr<Database> db;
      ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
      ASSERT_TRUE(MakeIndexSchema(*db).ok());
      ASSERT_TRUE(db->AddIndexPairs("/a.htm", {"garden"}).ok());
      ASSERT_TRUE(db->AddIndexPairs("/b.htm", {"garden"}).ok());
    }
    CloseAsAnOutsideToolDoes(path);

    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok()) << c.writer;
    ASSERT_TRUE(reader->ReadsMainFileAlone()) << c.writer;
    std::unique_ptr<Crosstab> crosstab;
    ASSERT_TRUE(reader->OpenCrosstab(SearchQuery("( woord LIKE '*garden*') "), &crosstab).ok());
    ASSERT_FALSE(crosstab->AtEnd());
    EXPECT_TRUE(reader->ConfirmRead().ok()) << c.writer;
    c.write(path);
    EXPECT_TRUE(Exists(path + "-wal")) << c.writer << ": its log was removed during the read";
    EXPECT_EQ(reader->ConfirmRead().number(), kChangedWhileRead) << c.writer;
    crosstab.reset();
    ASSERT_TRUE(reader->Close().ok());

    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok()) << c.writer;
    EXPECT_FALSE(reader->ReadsMainFileAlone()) << c.writer;
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
    EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden")),
                                  Pair("/b.htm", ElementsAre("garden")),
                                  Pair("/c.htm", ElementsAre("garden"))))
        << c.writer;
    EXPECT_TRUE(reader->ConfirmRead().ok()) << c.writer;
  }
}

// ---------------------------------------------------------------------------
// Two connections at once.

TEST_F(DatabaseTest, ReaderSeesWholeCommittedDocumentsWhileAWriterWorks) {
  constexpr int kDocuments = 40;
  constexpr int kWordsPerDocument = 30;
  std::atomic<bool> done{false};
  Status writer_status;
  std::thread writer([&]() {
    std::unique_ptr<Database> db;
    writer_status = Database::Open(path_, &db);
    std::unique_ptr<Recordset> index;
    if (writer_status.ok()) writer_status = db->OpenTable("index", &index);
    for (int d = 0; d < kDocuments && writer_status.ok(); ++d) {
      writer_status = db->BeginTrans();
      for (int w = 0; w < kWordsPerDocument && writer_status.ok(); ++w) {
        writer_status = AddRow(*index, {{"woord", "word" + std::string(1, 'a' + w % 26) +
                                                      std::to_string(w)},
                                        {"bestand", "/doc" + std::to_string(d)}});
      }
      if (writer_status.ok()) writer_status = db->CommitTrans();
    }
    done = true;
  });

  std::unique_ptr<Database> reader = OpenSecond();
  for (bool last_round = false; !last_round;) {
    last_round = done;  // the writer finished before this round began
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*word*') "), &rows).ok());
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

void CommitNowFunction(sqlite3_context* context, int, sqlite3_value**) {
  if (commit_now) std::exchange(commit_now, nullptr)();
  sqlite3_result_int(context, 1);
}

int AddCommitNowFunction(sqlite3* db, char**, const sqlite3_api_routines*) {
  return sqlite3_create_function_v2(db, "quorvel_commit_now", 0, SQLITE_UTF8, nullptr,
                                    CommitNowFunction, nullptr, nullptr, nullptr);
}

// A search judges the words in one statement and reads their pairs in
// others. A document committed meanwhile, with a word that was not there to
// be judged, must come whole or not at all: never with that word missing.
TEST_F(DatabaseTest, SearchShowsADocumentCommittedWhileItJudgesWholeOrNotAtAll) {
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
    ASSERT_TRUE(writer->AddIndexPairs("/one", {"alpha", "beta", "delta", "epsilon", "zeta",
                                               "eta", "theta", "iota"})
                    .ok());
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader).ok());

    Status committed;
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
    ASSERT_FALSE(commit_now) << c.plan << ": the criteria were never judged";
    ASSERT_TRUE(committed.ok()) << c.plan << ": " << committed.description();
    for (const auto& [bestand, words] : rows) {
      if (bestand == "/two") {
        EXPECT_THAT(words, ElementsAre("alpha", "gamma")) << c.plan;
      }
    }
    // The next search sees the commit.
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery(c.criteria), &rows).ok()) << c.plan;
    EXPECT_THAT(rows, Contains(Pair("/two", ElementsAre("alpha", "gamma")))) << c.plan;
  }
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
    started = true;
    begin = db->BeginTrans();  // waits for `first`
    if (begin.ok()) add = AddPair(*db, "second", "/2");
    if (add.ok()) commit = db->CommitTrans();
    std::unique_ptr<Recordset> sizes;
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
  ASSERT_TRUE(AddPair(*db_, "ab", "/a").ok());
  ASSERT_TRUE(AddPair(*db_, "a\0b"s, "/b").ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '*a\0b*') "s), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/b", ElementsAre("a\0b"s))));
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord = 'A\0B') "s), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/b", ElementsAre("a\0b"s))));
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
  std::filesystem::rename(other, path_);
  ASSERT_TRUE(db_->BeginTrans().ok());
  for (int i = 0; i < 200; ++i) (void)AddPair(*db_, "after" + std::to_string(i), "/old");
  (void)db_->CommitTrans();
  db_.reset();

  std::unique_ptr<Database> reopened;
  ASSERT_TRUE(Database::Open(path_, &reopened).ok());
  std::unique_ptr<Recordset> rows;
  ASSERT_TRUE(reopened->OpenRecordset("SELECT woord, bestand FROM index", RecordsetType::kSnapshot,
                                      {}, &rows)
                  .ok());
  EXPECT_THAT(Column(*rows), ElementsAre("restored"));
}


// ---------------------------------------------------------------------------
// Table `index` as a view over numbers, and files of the earlier layout.

// run.sh and other tools use the file through SQLite alone: every statement
// on `index` must mean what it meant on a table, and leave the vocabulary
// counting what the rows hold.
TEST_F(DatabaseTest, StatementsOfAnOutsideToolOnTheIndexKeepTheirMeaning) {
  ASSERT_TRUE(db_->Close().ok());
  ASSERT_TRUE(testing::OutsideSql(path_,
                                  "INSERT INTO \"index\"(woord, bestand) VALUES ('Apple', '/a'), "
                                  "('apple', '/b'), ('pear', '/a'), (NULL, '/c'), ('plum', NULL), "
                                  "('pear', '/a');")
                  .ok());
  const std::string all = "SELECT woord, bestand, woordID FROM \"index\" ORDER BY woord, bestand";
  EXPECT_THAT(Outside(path_, all),
              ElementsAre("NULL|/c|NULL", "Apple|/a|NULL", "apple|/b|NULL", "pear|/a|NULL",
                          "pear|/a|NULL", "plum|NULL|NULL"));
  // woord compares without regard to case, bestand exactly; LIKE is the tool's own.
  EXPECT_THAT(Outside(path_, "SELECT bestand FROM \"index\" WHERE woord = 'APPLE' ORDER BY 1"),
              ElementsAre("/a", "/b"));
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM \"index\" WHERE bestand = '/A'"),
              ElementsAre("0"));
  EXPECT_THAT(Outside(path_, "SELECT woord FROM \"index\" WHERE woord LIKE 'P%' ORDER BY woord"),
              ElementsAre("pear", "pear", "plum"));
  ASSERT_TRUE(testing::OutsideSql(path_,
                                  "UPDATE \"index\" SET bestand = '/d', woordID = 7 "
                                  "WHERE woord = 'plum';"
                                  "DELETE FROM \"index\" WHERE woord = 'APPLE';")
                  .ok());
  EXPECT_THAT(Outside(path_, all),
              ElementsAre("NULL|/c|NULL", "pear|/a|NULL", "pear|/a|NULL", "plum|/d|7"));

  std::unique_ptr<Database> db = OpenSecond();
  std::int64_t count = 0;
  ASSERT_TRUE(db->CountRows("index", &count).ok());
  EXPECT_EQ(count, 4);
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*db, SearchQuery("( woord LIKE '*p*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a", ElementsAre("pear")), Pair("/d", ElementsAre("plum"))));
  ASSERT_TRUE(db->Close().ok());

  ASSERT_TRUE(testing::OutsideSql(path_, "DELETE FROM \"index\" WHERE woord = 'pear';").ok());
  EXPECT_THAT(Outside(path_, "SELECT woord || '=' || uses FROM words"), ElementsAre("plum=1"));
  ASSERT_TRUE(testing::OutsideSql(path_, "DELETE FROM \"index\";").ok());
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM \"index\""), ElementsAre("0"));
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM words"), ElementsAre("0"));
}

// What a table gives by its rowid, table `index` gives by the number of the
// pair that holds the row: a tool addresses one of two equal rows by it.
TEST_F(DatabaseTest, TheRowidOfTableIndexAddressesOneRowAsATablesDoes) {
  ASSERT_TRUE(db_->Close().ok());
  ASSERT_TRUE(testing::OutsideSql(path_,
                                  "INSERT INTO \"index\"(woord, bestand) VALUES ('pear', '/a'), "
                                  "('pear', '/a'), ('plum', '/b'), ('fig', NULL);")
                  .ok());
  const std::vector<std::string> rowids =
      Outside(path_, "SELECT rowid FROM \"index\" WHERE woord = 'pear' ORDER BY rowid");
  ASSERT_EQ(rowids.size(), 2u);
  EXPECT_THAT(Outside(path_, "SELECT count(DISTINCT rowid) FROM \"index\" WHERE rowid IS NOT NULL"),
              ElementsAre("4"));
  // The second of the two equal rows, and no other.
  ASSERT_TRUE(testing::OutsideSql(path_, "UPDATE \"index\" SET woordID = 7 WHERE rowid = " +
                                             rowids[1] + ";")
                  .ok());
  EXPECT_THAT(Outside(path_, "SELECT rowid || ':' || coalesce(woordID, '-') FROM \"index\" "
                             "WHERE woord = 'pear' ORDER BY rowid"),
              ElementsAre(rowids[0] + ":-", rowids[1] + ":7"));
  ASSERT_TRUE(
      testing::OutsideSql(path_, "DELETE FROM \"index\" WHERE rowid = " + rowids[0] + ";").ok());
  EXPECT_THAT(Outside(path_, "SELECT rowid || ':' || woordID FROM \"index\" WHERE woord = 'pear'"),
              ElementsAre(rowids[1] + ":7"));
  // A row that changes in place keeps its rowid.
  ASSERT_TRUE(testing::OutsideSql(path_, "UPDATE \"index\" SET woord = 'Pear' WHERE rowid = " +
                                             rowids[1] + ";")
                  .ok());
  EXPECT_THAT(Outside(path_, "SELECT woord FROM \"index\" WHERE rowid = " + rowids[1]),
              ElementsAre("Pear"));
  // The number is the layout's to give.
  for (const std::string& refused :
       {std::string("INSERT INTO \"index\"(woord, bestand, rowid) VALUES ('kiwi', '/c', 99);"),
        "UPDATE \"index\" SET rowid = 99 WHERE rowid = " + rowids[1] + ";"}) {
    const Status status = testing::OutsideSql(path_, refused);
    EXPECT_THAT(status.description(), HasSubstr("leave it out")) << refused;
  }
  EXPECT_THAT(Outside(path_, "SELECT woord FROM \"index\" ORDER BY woord"),
              ElementsAre("fig", "Pear", "plum"));

  // A file whose view gave no rowid gets it from the next writer; a reader
  // searches it as it is.
  ASSERT_TRUE(testing::OutsideSql(path_,
                                  "DROP VIEW \"index\"; CREATE VIEW \"index\"(woord, bestand, "
                                  "woordID) AS SELECT woord, bestand, woordID FROM index_rows;")
                  .ok());
  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path_, &reader, OpenMode::kReadOnly).ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*p*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a", ElementsAre("Pear")), Pair("/b", ElementsAre("plum"))));
  ASSERT_TRUE(reader->Close().ok());
  EXPECT_THAT(Outside(path_, "SELECT count(rowid) FROM \"index\""), ElementsAre("0"));
  ASSERT_TRUE(OpenSecond()->Close().ok());
  EXPECT_THAT(Outside(path_, "SELECT rowid FROM \"index\" WHERE woord = 'Pear'"),
              ElementsAre(rowids[1]));
}

// Rows an earlier file may hold: forms that differ in case or only after a
// NUL, Null words and documents, repeated pairs, documents that differ in case.
const testing::OlderPairs kOlderRows = {
    {"cat", "/b"},      {"Cat", "/a"},        {"CAT", "/a"},       {testing::kNullValue, "/a"},
    {"dog", "/a"},      {"cat", "/c"},        {"Dog", "/c"},       {std::string("ab\0x", 4), "/a"},
    {"category", "/B"}, {std::string("AB\0y", 4), "/b"}, {"ab", "/d"}, {"bird", testing::kNullValue},
    {"dog", "/a"},      {"hotdog", "/c"},
};

std::vector<CrosstabRows> OlderSearches(Database& db) {
  std::vector<CrosstabRows> results;
  for (const char* criteria :
       {"( woord LIKE '*cat*') ", "( woord LIKE '*a*') ", "( woord LIKE '**') ",
        "( woord LIKE '*dog*')  OR ( woord LIKE '*ab*') ", "woord = 'DOG'",
        "woord LIKE '*o*' AND bestand <> '/a'", "( woord LIKE '*nothing*') "}) {
    CrosstabRows rows;
    EXPECT_TRUE(ReadCrosstab(db, SearchQuery(criteria), &rows).ok()) << criteria;
    results.push_back(std::move(rows));
  }
  return results;
}

TEST(DatabaseOpenTest, OlderFileIsSearchedAsItIsByAReaderAndConvertedWholeByAWriter) {
  for (bool vocabulary : {false, true}) {
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    ASSERT_TRUE(testing::CreateOlderIndexFile(path, kOlderRows, vocabulary).ok());
    // The pairs lie by document, the documents numbered as their first row
    // came (the rows without one before them), each document's in its order.
    const std::vector<std::string> rows = Outside(
        path, "SELECT hex(woord), bestand, woordID FROM \"index\" AS i ORDER BY (SELECT "
              "min(rowid) FROM \"index\" AS f WHERE f.bestand = i.bestand), rowid");
    // The words are numbered as their first row came.
    const std::vector<std::string> uses = Outside(
        path, "SELECT hex(woord) || '=' || count(*) FROM \"index\" WHERE woord IS NOT NULL "
              "GROUP BY woord COLLATE BINARY ORDER BY min(rowid)");
    const std::string file = testing::Slurp(path);

    std::vector<CrosstabRows> as_it_is;
    {
      std::unique_ptr<Database> reader;
      ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
      as_it_is = OlderSearches(*reader);
      EXPECT_EQ(reader->HasVocabulary(), vocabulary);
      std::int64_t count = 0;
      ASSERT_TRUE(reader->CountRows("index", &count).ok());
      EXPECT_EQ(count, static_cast<std::int64_t>(kOlderRows.size()));
    }
    EXPECT_EQ(testing::Slurp(path), file) << "a reader changed the file";
    EXPECT_THAT(as_it_is[0], ElementsAre(Pair("/B", ElementsAre("category")),
                                         Pair("/a", ElementsAre("Cat")),
                                         Pair("/b", ElementsAre("cat")),
                                         Pair("/c", ElementsAre("cat"))));

    std::unique_ptr<Database> writer;
    ASSERT_TRUE(Database::Open(path, &writer).ok());
    EXPECT_THAT(Outside(path, "SELECT type FROM sqlite_schema WHERE name = 'index'"),
                ElementsAre("view"));
    EXPECT_THAT(Outside(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'vocabulary'"),
                ElementsAre("0"));
    EXPECT_EQ(Outside(path, "SELECT hex(woord), bestand, woordID FROM index_rows ORDER BY pair"),
              rows);
    EXPECT_TRUE(writer->HasVocabulary());
    EXPECT_EQ(OlderSearches(*writer), as_it_is) << "vocabulary " << vocabulary;
    writer->UseVocabulary(false);
    EXPECT_EQ(OlderSearches(*writer), as_it_is);
    writer->UseVocabulary(true);
    EXPECT_EQ(Outside(path, "SELECT hex(woord) || '=' || uses FROM words ORDER BY number"), uses);
  }
}

// A file whose pairs keep their document beside them is searched as it is
// by a reader, and a writer numbers its pairs by document, keeping every
// pair, each document's in its order, the counts and the indexes.
TEST(DatabaseOpenTest, PairsThatKeepTheirDocumentBesideThemAreNumberedByAWriter) {
  testing::TempFolder folder("database");
  const std::string table_file = folder.File("table.mdb");
  ASSERT_TRUE(testing::CreateOlderIndexFile(table_file, kOlderRows, false).ok());
  std::vector<CrosstabRows> expected;
  {
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(table_file, &reader, OpenMode::kReadOnly).ok());
    expected = OlderSearches(*reader);
  }
  const std::string path = folder.File("Quorvel.mdb");
  ASSERT_TRUE(testing::CreateOlderNumbersFile(path, kOlderRows).ok());
  const std::vector<std::string> rows = Outside(
      path, "SELECT hex(woord), bestand, woordID FROM index_rows AS i ORDER BY coalesce((SELECT "
            "number FROM documents WHERE bestand = i.bestand), 0), pair");
  const std::string file = testing::Slurp(path);
  {
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
    EXPECT_EQ(OlderSearches(*reader), expected);
    std::int64_t count = 0;
    ASSERT_TRUE(reader->CountRows("index", &count).ok());
    EXPECT_EQ(count, static_cast<std::int64_t>(kOlderRows.size()));
  }
  EXPECT_EQ(testing::Slurp(path), file) << "a reader changed the file";

  std::unique_ptr<Database> writer;
  ASSERT_TRUE(Database::Open(path, &writer).ok());
  EXPECT_THAT(Outside(path, "SELECT name FROM pragma_table_info('pairs') ORDER BY cid"),
              ElementsAre("pair", "word", "woordID"));
  EXPECT_EQ(Outside(path, "SELECT hex(woord), bestand, woordID FROM index_rows ORDER BY pair"),
            rows);
  EXPECT_THAT(Outside(path, "SELECT name FROM sqlite_schema WHERE type IN ('index', 'trigger') "
                            "AND tbl_name IN ('pairs', 'words') ORDER BY name"),
              ElementsAre("pairs.document", "pairs.word", "pairs_count_delete",
                          "pairs_count_insert", "pairs_count_update", "words.form",
                          "words.woord", "words_copy_delete", "words_copy_insert",
                          "words_copy_update"));
  EXPECT_TRUE(writer->HasVocabulary());
  EXPECT_EQ(OlderSearches(*writer), expected);
  writer->UseVocabulary(false);
  EXPECT_EQ(OlderSearches(*writer), expected);
  writer->UseVocabulary(true);
  EXPECT_EQ(Outside(path, "SELECT hex(woord) || '=' || uses FROM words ORDER BY number"),
            Outside(path, "SELECT hex(w.woord) || '=' || count(*) FROM words AS w JOIN index_rows "
                          "AS i ON i.woord = w.woord COLLATE BINARY GROUP BY w.number "
                          "ORDER BY w.number"));
  // New pairs of a document go after its own.
  ASSERT_TRUE(writer->AddIndexPairs("/a", {"zebra"}).ok());
  ASSERT_TRUE(testing::OutsideSql(path, "INSERT INTO \"index\"(woord, bestand) VALUES ('yak', '/a')").ok());
  EXPECT_THAT(Outside(path, "SELECT woord FROM index_rows WHERE bestand = '/a' ORDER BY pair"),
              ElementsAre("Cat", "CAT", "NULL", "dog", std::string("ab\0x", 2), "dog", "zebra", "yak"));
}

// The conversion is one transaction: a writer killed in the middle of it
// leaves the file of the earlier layout whole, and the next writer converts it.
TEST(DatabaseOpenTest, WriterKilledDuringTheConversionLeavesTheOlderFileWhole) {
  testing::TempFolder folder("database");
  const std::string older = folder.File("older.mdb");
  testing::OlderPairs pairs;
  std::mt19937 random(7);
  for (int i = 0; i < 300000; ++i) {
    pairs.emplace_back("w" + std::to_string(random() % 60000), "/doc/" + std::to_string(i / 150));
  }
  ASSERT_TRUE(testing::CreateOlderIndexFile(older, pairs, true).ok());
  const std::string summary =
      "SELECT count(*), sum(length(woord)), sum(length(bestand)), count(DISTINCT bestand) FROM ";
  const std::vector<std::string> whole = Outside(older, summary + "\"index\"");

  // The kills are aimed by how far the conversion has written into the log,
  // not by the clock: the first soon after its first pages, the others at a
  // random point further on (the last may come after it committed).
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("kill points from seed " + std::to_string(seed));
  std::mt19937 aim(seed);
  constexpr std::uintmax_t kPages = 4096 * 64;
  bool killed_midway = false;
  for (std::uintmax_t from : {kPages, 4 * kPages, 16 * kPages}) {
    const std::uintmax_t kill_at = from + aim() % (3 * from);
    const std::string path = folder.File("Quorvel" + std::to_string(kill_at) + ".mdb");
    std::filesystem::copy_file(older, path);
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)!::write(ready[1], "r", 1);
      std::unique_ptr<Database> db;
      const bool opened = Database::Open(path, &db).ok();
      (void)!::write(done[1], opened ? "d" : "f", 1);
      ::pause();
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Until the log has grown past the aim, or the open has ended by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    pollfd ended = {done[0], POLLIN, 0};
    const auto logged_so_far = [&path] {
      std::error_code none_yet;
      const std::uintmax_t size = std::filesystem::file_size(path + "-wal", none_yet);
      return none_yet ? 0 : size;
    };
    while (::poll(&ended, 1, 1) == 0 && std::chrono::steady_clock::now() < deadline &&
           logged_so_far() < kill_at) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[1]);
    ::close(done[1]);
    const bool finished = ::read(done[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(done[0]);

    // Pages of the conversion in the log, never committed: it was under way.
    std::error_code error;
    const std::uintmax_t logged = std::filesystem::file_size(path + "-wal", error);
    const std::vector<std::string> type =
        Outside(path, "SELECT type FROM sqlite_schema WHERE name = 'index'");
    ASSERT_EQ(type.size(), 1u);
    if (type[0] == "table") {
      EXPECT_FALSE(finished && byte == 'd') << "converted, yet the file is of the earlier layout";
      EXPECT_EQ(Outside(path, summary + "\"index\""), whole)
          << "killed at " << kill_at << " bytes of log";
      killed_midway = killed_midway || (!finished && !error && logged > 0);
    } else {
      EXPECT_EQ(type[0], "view");
      EXPECT_EQ(Outside(path, summary + "index_rows"), whole)
          << "killed at " << kill_at << " bytes of log";
    }
    // The next writer converts what is left.
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path, &db).ok());
    EXPECT_THAT(Outside(path, "SELECT type FROM sqlite_schema WHERE name = 'index'"),
                ElementsAre("view"));
    EXPECT_EQ(Outside(path, summary + "index_rows"), whole);
    EXPECT_TRUE(db->HasVocabulary());
  }
  EXPECT_TRUE(killed_midway) << "no kill landed in the conversion: make the file larger";
}


// ---------------------------------------------------------------------------
// The copy of the vocabulary that searches judge their criteria on.

// Searches that meet every kind of word in MakeCopiedIndex, each judged by
// the program (on the copy when there is one) and by the engine ("AND 1 =
// 1" makes the criteria its own), which never reads the copy.
const char* const kCopySearches[] = {
    "( woord LIKE '*app*') ",
    "( woord LIKE '*zest*')  OR ( woord = 'PEAR')",
    "( woord LIKE '*e*') ",
    "( woord = 'plum')",
    "( woord LIKE '*pearl*') ",
    "( woord LIKE 'k?w*') ",
    "( woord LIKE '*b*') ",
};

std::vector<CrosstabRows> CopySearches(Database& db, bool by_engine) {
  std::vector<CrosstabRows> results;
  for (const char* criteria : kCopySearches) {
    CrosstabRows rows;
    const std::string sql =
        by_engine ? SearchQuery(std::string("(") + criteria + ") AND 1 = 1") : SearchQuery(criteria);
    EXPECT_TRUE(ReadCrosstab(db, sql, &rows).ok()) << criteria;
    results.push_back(std::move(rows));
  }
  return results;
}

std::string CopyRows(const std::string& path) {
  return Outside(path, "SELECT count(*) FROM words_copy").at(0);
}

void MakeCopiedIndex(const std::string& path) {
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
  ASSERT_TRUE(MakeIndexSchema(*db).ok());
  ASSERT_TRUE(db->AddIndexPairs("/a", {"apple", "Pear", "plum"}).ok());
  ASSERT_TRUE(db->AddIndexPairs("/b", {"applet", "pear", "beet"}).ok());
  ASSERT_TRUE(db->AddIndexPairs("/c", {"PLUM", "caf\xc3\xa9"}).ok());
  ASSERT_TRUE(db->Close().ok());
}

// A change of the words through any path drops the copy, so that no search
// judges a stale one; a change of their uses alone keeps it. A writer that
// closes makes it again, unless a word is one the copy cannot hold.
TEST(WordCopyTest, ChangedWordsAreNeverJudgedOnAStaleCopy) {
  struct Case {
    const char* change;
    std::function<void(Database&, const std::string&)> apply;
    const char* copies_after;    // rows of the copy after the change
    const char* copies_remade;   // ... once a writer closed
  };
  const auto outside = [](const char* sql) {
    return [sql](Database&, const std::string& path) { Outside(path, sql); };
  };
  const Case cases[] = {
      {"a row with a new word through view index",
       outside("INSERT INTO \"index\"(woord, bestand) VALUES ('zestful', '/d')"), "0", "1"},
      {"a row of a known word through view index (uses only)",
       outside("INSERT INTO \"index\"(woord, bestand) VALUES ('apple', '/d')"), "1", "1"},
      {"a row changed to a new word through view index",
       outside("UPDATE \"index\" SET woord = 'kiwi' WHERE woord = 'plum'"), "0", "1"},
      {"pairs with a new word from the writer",
       [](Database& db, const std::string&) {
         ASSERT_TRUE(db.AddIndexPairs("/e", {"apple", "kiwi"}).ok());
       },
       "0", "1"},
      {"delete by word", [](Database& db, const std::string&) {
         ASSERT_TRUE(db.DeleteIndexWord("PEAR").ok());
       },
       "0", "1"},
      {"delete every row", [](Database& db, const std::string&) {
         ASSERT_TRUE(db.Execute("Delete * FROM index").ok());
       },
       "0", "0"},
      {"a word's form changed in table words",
       outside("UPDATE words SET woord = 'pearl' WHERE woord = 'pear' COLLATE BINARY"), "0", "1"},
      {"a word's number changed in table words",
       outside("UPDATE words SET number = 99 WHERE woord = 'beet'"), "0", "1"},
      {"a word added to table words", outside("INSERT INTO words(woord) VALUES ('kiwi')"), "0",
       "1"},
      {"a word deleted from table words", outside("DELETE FROM words WHERE woord = 'applet'"), "0",
       "1"},
      {"a word stored as a blob",
       outside("INSERT INTO \"index\"(woord, bestand) VALUES (CAST('bee' AS BLOB), '/f')"), "0",
       "0"},
      {"a word holding a NUL",
       outside("INSERT INTO \"index\"(woord, bestand) VALUES (CAST(x'6b6900776900' AS TEXT), '/f')"),
       "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    MakeCopiedIndex(path);
    ASSERT_EQ(CopyRows(path), "1");
    {
      std::unique_ptr<Database> writer;
      ASSERT_TRUE(Database::Open(path, &writer).ok());
      // Searched with the copy, so that a copy kept stale would show.
      EXPECT_EQ(CopySearches(*writer, false), CopySearches(*writer, true));
      c.apply(*writer, path);
      EXPECT_EQ(CopyRows(path), c.copies_after);
      EXPECT_EQ(CopySearches(*writer, false), CopySearches(*writer, true));
      std::unique_ptr<Database> reader;
      ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
      EXPECT_EQ(CopySearches(*reader, false), CopySearches(*reader, true));
    }
    EXPECT_EQ(CopyRows(path), c.copies_remade);
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
    EXPECT_EQ(CopySearches(*reader, false), CopySearches(*reader, true));
  }
}

// Searches read the words from the copy while it is there: a copy that an
// outside tool made to name a word otherwise is what they find.
TEST(WordCopyTest, SearchesJudgeOnTheCopyWhileItIsThere) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  MakeCopiedIndex(path);
  VocabularyCopyWriter writer;
  std::string hex;
  for (const std::string& row : Outside(path, "SELECT number, uses, woord FROM words ORDER BY number")) {
    const std::size_t bar = row.find('|');
    const std::size_t second = row.find('|', bar + 1);
    const std::string form = row.substr(second + 1);
    ASSERT_TRUE(writer.Add(std::stoll(row.substr(0, bar)), std::stoll(row.substr(bar + 1)),
                           form == "plum" ? "zzzplum" : form));
  }
  for (const unsigned char c : writer.Finish()) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  Outside(path, "UPDATE words_copy SET copy = x'" + hex + "'");
  const std::string search = SearchQuery("( woord LIKE '*zzz*') ");
  {
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, search, &rows).ok());
    EXPECT_THAT(rows, ElementsAre(Pair("/a", ElementsAre("zzzplum"))));
  }
  Outside(path, "INSERT INTO \"index\"(woord, bestand) VALUES ('kiwi', '/d')");
  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, search, &rows).ok());
  EXPECT_THAT(rows, IsEmpty());
}

TEST(WordCopyTest, AWriterThatStaysOpenMakesItAgainWhenAsked) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  MakeCopiedIndex(path);
  std::unique_ptr<Database> writer;
  ASSERT_TRUE(Database::Open(path, &writer).ok());
  ASSERT_TRUE(writer->DeleteIndexWord("plum").ok());
  EXPECT_EQ(CopyRows(path), "0");
  // Not inside a transaction, nor while another writer holds the file.
  std::unique_ptr<Database> other;
  ASSERT_TRUE(Database::Open(path, &other).ok());
  ASSERT_TRUE(other->BeginTrans().ok());
  writer->RefreshWordCopy();
  EXPECT_EQ(CopyRows(path), "0");
  ASSERT_TRUE(other->Rollback().ok());
  ASSERT_TRUE(writer->BeginTrans().ok());
  writer->RefreshWordCopy();
  ASSERT_TRUE(writer->CommitTrans().ok());
  EXPECT_EQ(CopyRows(path), "0");
  writer->RefreshWordCopy();
  EXPECT_EQ(CopyRows(path), "1");
  EXPECT_EQ(CopySearches(*writer, false), CopySearches(*writer, true));
  // A reader never makes one.
  Outside(path, "DELETE FROM words_copy");
  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
  reader->RefreshWordCopy();
  ASSERT_TRUE(reader->Close().ok());
  EXPECT_EQ(CopyRows(path), "0");
}

// A file made before the copy is searched as it is by a reader, and a
// writer gives it the copy's table and triggers; one whose triggers went
// (an outside tool dropped one) has its copy ignored, then dropped.
TEST(WordCopyTest, FilesWithoutTheCopyOrItsTriggersAreSearchedAsTheyAre) {
  for (const char* without : {"DROP TRIGGER words_copy_insert; DROP TRIGGER words_copy_delete; "
                              "DROP TRIGGER words_copy_update; DROP TABLE words_copy;",
                              "DROP TRIGGER words_copy_update;"}) {
    SCOPED_TRACE(without);
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    MakeCopiedIndex(path);
    Outside(path, without);
    // A stale copy that nothing would have dropped.
    Outside(path, "UPDATE words SET woord = 'pearl' WHERE woord = 'pear' COLLATE BINARY");
    const std::string file = testing::Slurp(path);
    std::vector<CrosstabRows> expected;
    {
      std::unique_ptr<Database> reader;
      ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
      expected = CopySearches(*reader, true);
      EXPECT_EQ(CopySearches(*reader, false), expected);
    }
    EXPECT_EQ(testing::Slurp(path), file) << "a reader changed the file";
    {
      std::unique_ptr<Database> writer;
      ASSERT_TRUE(Database::Open(path, &writer).ok());
      EXPECT_EQ(CopyRows(path), "0");
      EXPECT_EQ(CopySearches(*writer, false), expected);
    }
    EXPECT_EQ(CopyRows(path), "1");
    EXPECT_EQ(Outside(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'words_copy_%'"),
              std::vector<std::string>{"3"});
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
    EXPECT_EQ(CopySearches(*reader, false), expected);
  }
}

// The copy's uses are an estimate: pairs added to known words leave it, and
// a search it plans to fetch may match far more pairs than it says. The
// fetch then gives way to the walk, whose memory does not grow with the
// pairs, and the rows are the same.
TEST(WordCopyTest, AFetchPlannedOnUsesTooLowWalksPastItsCeiling) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  constexpr int kDocuments = 600;
  constexpr int kWords = 8;
  {
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
    ASSERT_TRUE(MakeIndexSchema(*db).ok());
    std::vector<std::string> words;
    for (int w = 0; w < kWords; ++w) words.push_back("word" + std::to_string(w));
    ASSERT_TRUE(db->AddIndexPairs("/0000", words).ok());
    for (int d = 1; d < kDocuments; ++d) {
      char name[16];
      std::snprintf(name, sizeof name, "/%04d", d);
      ASSERT_TRUE(db->AddIndexPairs(name, {"filler"}).ok());
    }
  }
  ASSERT_EQ(CopyRows(path), "1");
  // Every document gets 1800 pairs of the eight words, with the counts
  // left as they were.
  Outside(path,
          "DROP TRIGGER pairs_count_insert;"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 600 * 1800 - 1) "
          "INSERT INTO pairs(pair, word) SELECT ((i / 1800 + 1) << 32) + 16 + i % 1800, "
          "1 + i % 8 FROM n;");
  ASSERT_EQ(Outside(path, "SELECT count(*) > 1048576 FROM pairs").at(0), "1");
  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*word*') "), &rows).ok());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDocuments));
  for (const auto& [bestand, values] : rows) {
    EXPECT_THAT(values, ElementsAre("word0", "word1", "word2", "word3", "word4", "word5", "word6",
                                    "word7"))
        << bestand;
  }
}

}  // namespace
}  // namespace quorvel::platform
