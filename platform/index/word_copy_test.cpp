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
using ::testing::Not;
using ::testing::IsEmpty;
using ::testing::Pair;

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
  WordCopyWriter writer;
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
