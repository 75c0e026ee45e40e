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
#include "platform/index/word_copy_format.h"
#include "platform/testing/database_fixture.h"
#include "platform/testing/older_index.h"
#include "platform/testing/recordset_rows.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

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
      EXPECT_EQ(reader->HasWordCounts(), vocabulary);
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
    EXPECT_TRUE(writer->HasWordCounts());
    EXPECT_EQ(OlderSearches(*writer), as_it_is) << "vocabulary " << vocabulary;
    writer->UseWordCounts(false);
    EXPECT_EQ(OlderSearches(*writer), as_it_is);
    writer->UseWordCounts(true);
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
  EXPECT_TRUE(writer->HasWordCounts());
  EXPECT_EQ(OlderSearches(*writer), expected);
  writer->UseWordCounts(false);
  EXPECT_EQ(OlderSearches(*writer), expected);
  writer->UseWordCounts(true);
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
    EXPECT_TRUE(db->HasWordCounts());
  }
  EXPECT_TRUE(killed_midway) << "no kill landed in the conversion: make the file larger";
}

}  // namespace
}  // namespace quorvel::platform
