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
using testing::AddRow;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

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
    db_->UseWordCounts(false);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c.criteria), &judged).ok()) << c.plan;
    db_->UseWordCounts(true);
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
    db_->UseWordCounts(true);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c), &with).ok()) << c;
    db_->UseWordCounts(false);
    ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery(c), &without).ok()) << c;
    EXPECT_EQ(with, without) << c;
  }
  CrosstabRows all;
  ASSERT_TRUE(ReadCrosstab(*db_, SearchQuery("( woord LIKE '**') "), &all).ok());
  EXPECT_GT(all.size(), 100u);
}

}  // namespace
}  // namespace quorvel::platform
