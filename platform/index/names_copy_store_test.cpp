#include "platform/index/names_copy_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/index/names_copy.h"
#include "platform/testing/database_fixture.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// ---------------------------------------------------------------------------
// The copy of the documents' names that a search listing many documents
// reads them from.

constexpr int kDocuments = 12;

std::string DocumentName(int i) { return "/site/page" + std::to_string(100 + i) + ".htm"; }

// Every document holds "common", so that its search lists them all and
// reads their names in order (few enough of the pairs to be fetched); a
// few hold "rare" too.
void MakeNamedIndex(const std::string& path) {
  std::unique_ptr<Database> db;
  ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
  ASSERT_TRUE(MakeIndexSchema(*db).ok());
  // Added out of the order of their names.
  for (int i = kDocuments - 1; i >= 0; --i) {
    const std::string own = "own" + std::to_string(i);
    std::vector<std::string> words = {"common", own, own + "b", own + "c", own + "d"};
    if (i % 4 == 0) words.push_back("rare");
    ASSERT_TRUE(db->AddIndexPairs(DocumentName(i), words).ok());
  }
  ASSERT_TRUE(db->Close().ok());
}

std::string CopyRows(const std::string& path) {
  return Outside(path, "SELECT count(*) FROM names_copy").at(0);
}

// The rows of searches that list many documents, as the program reads them
// or (by_engine) as the engine gives them without the program's tables of
// the words and the names.
std::vector<CrosstabRows> NamedSearches(Database& db, bool by_engine) {
  std::vector<CrosstabRows> results;
  db.UseWordCounts(!by_engine);
  for (const char* criteria :
       {"( woord = 'common')", "( woord LIKE 'own*') ", "( woord = 'rare')"}) {
    CrosstabRows rows;
    EXPECT_TRUE(ReadCrosstab(db, SearchQuery(criteria), &rows).ok()) << criteria;
    results.push_back(std::move(rows));
  }
  db.UseWordCounts(true);
  return results;
}

void ExpectSearchesRight(const std::string& path) {
  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
  const std::vector<CrosstabRows> rows = NamedSearches(*reader, false);
  EXPECT_EQ(rows, NamedSearches(*reader, true));
  EXPECT_GE(rows.at(0).size(), static_cast<std::size_t>(kDocuments - 1));
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The copy as the file's first `count` documents give it, with `rename`
// applied to each name (kept in order).
std::string CopyOf(const std::string& path, const std::function<std::string(std::string)>& rename,
                   int count = kDocuments) {
  NamesCopyWriter writer;
  for (const std::string& row :
       Outside(path, "SELECT number, bestand FROM documents ORDER BY bestand LIMIT " +
                         std::to_string(count))) {
    const std::size_t bar = row.find('|');
    EXPECT_TRUE(writer.Add(std::stoll(row.substr(0, bar)), rename(row.substr(bar + 1))));
  }
  return writer.Finish();
}

// A change of the documents through any path drops the copy, so that no
// search names a document from a stale one; a writer that closes makes it
// again, unless a name is one the copy cannot hold.
TEST(NamesCopyTest, ChangedDocumentsAreNeverNamedFromAStaleCopy) {
  struct Case {
    const char* change;
    std::function<void(Database&, const std::string&)> apply;
    const char* copies_after;   // rows of the copy after the change
    const char* copies_remade;  // ... once a writer closed
  };
  // Statements an outside tool runs one after another.
  const auto outside = [](std::vector<std::string> statements) {
    return [statements](Database&, const std::string& path) {
      for (const std::string& sql : statements) Outside(path, sql);
    };
  };
  const Case cases[] = {
      {"a document added through view index",
       outside({"INSERT INTO \"index\"(woord, bestand) VALUES ('common', '/site/page105a.htm')"}),
       "0", "1"},
      {"a document added to table documents",
       outside({"INSERT INTO documents(bestand) VALUES ('/site/page000.htm')"}), "0", "1"},
      {"a document removed with its pairs",
       outside({"DELETE FROM pairs WHERE pair >> 32 = (SELECT number FROM documents WHERE bestand "
                "= '/site/page103.htm')",
                "DELETE FROM documents WHERE bestand = '/site/page103.htm'"}),
       "0", "1"},
      {"a document renamed",
       outside(
           {"UPDATE documents SET bestand = '/site/zzz.htm' WHERE bestand = '/site/page101.htm'"}),
       "0", "1"},
      {"a document's number changed",
       outside({"UPDATE documents SET number = 1000 WHERE bestand = '/site/page102.htm'"}), "0",
       "1"},
      {"a document from the writer",
       [](Database& db, const std::string&) {
         ASSERT_TRUE(db.AddIndexPairs("/site/page104b.htm", {"common"}).ok());
       },
       "0", "1"},
      {"a name stored as a blob",
       outside(
           {"INSERT INTO \"index\"(woord, bestand) VALUES ('common', CAST('/site/b' AS BLOB))"}),
       "0", "0"},
      // The copy stays, but a search no longer trusts it.
      {"a trigger dropped, then a document added",
       outside({"DROP TRIGGER names_copy_insert",
                "INSERT INTO \"index\"(woord, bestand) VALUES ('common', '/site/page100a.htm')"}),
       "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    MakeNamedIndex(path);
    ASSERT_EQ(CopyRows(path), "1");
    {
      std::unique_ptr<Database> writer;
      ASSERT_TRUE(Database::Open(path, &writer).ok());
      EXPECT_EQ(NamedSearches(*writer, false), NamedSearches(*writer, true));
      c.apply(*writer, path);
      EXPECT_EQ(CopyRows(path), c.copies_after);
      EXPECT_EQ(NamedSearches(*writer, false), NamedSearches(*writer, true));
      ExpectSearchesRight(path);
    }
    EXPECT_EQ(CopyRows(path), c.copies_remade);
    ExpectSearchesRight(path);
  }
}

// A file from before the copy (no table, no triggers) gets both from the
// next writer, and the copy when it closes.
TEST(NamesCopyTest, AFileWithoutTheCopyGetsItFromTheNextWriter) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  MakeNamedIndex(path);
  for (const char* sql :
       {"DROP TRIGGER names_copy_insert", "DROP TRIGGER names_copy_delete",
        "DROP TRIGGER names_copy_update", "DROP TABLE names_copy",
        "INSERT INTO \"index\"(woord, bestand) VALUES ('common', '/site/new.htm')"}) {
    Outside(path, sql);
  }
  ExpectSearchesRight(path);
  {
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
  }
  EXPECT_THAT(Outside(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'names_copy%'"),
              ElementsAre("0"));
  {
    std::unique_ptr<Database> writer;
    ASSERT_TRUE(Database::Open(path, &writer).ok());
    EXPECT_EQ(CopyRows(path), "0");
  }
  EXPECT_EQ(CopyRows(path), "1");
  EXPECT_THAT(Outside(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'names_copy_%'"),
              ElementsAre("3"));
  ExpectSearchesRight(path);
}

// Searches take the names from the copy while it is there: a copy that an
// outside tool made to name the documents otherwise is what they list,
// until a document changes.
TEST(NamesCopyTest, SearchesReadTheNamesFromTheCopyWhileItIsThere) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  MakeNamedIndex(path);
  Outside(path, "UPDATE names_copy SET copy = x'" +
                    Hex(CopyOf(path, [](std::string name) { return name + "#copy"; })) + "'");
  {
    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok());
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord = 'common')"), &rows).ok());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDocuments));
    EXPECT_EQ(rows.front().first, DocumentName(0) + "#copy");
  }
  Outside(path, "INSERT INTO documents(bestand) VALUES ('/site/other.htm')");
  ExpectSearchesRight(path);
}

// A copy whose bytes are not a whole copy in order (an outside tool wrote
// them) gives the names it holds up to the fault, the rest come from the
// documents: the rows are the same.
TEST(NamesCopyTest, ACopyThatIsNotWholeGivesTheRestFromTheDocuments) {
  testing::TempFolder folder("database");
  const std::string path = folder.File("Quorvel.mdb");
  MakeNamedIndex(path);
  const std::string good = CopyOf(path, [](std::string name) { return name; });
  ASSERT_EQ(good.substr(0, 4), "QVN1");
  const auto same = [](std::string name) { return name; };
  // Half the documents, then all of them again from the first.
  const std::string out_of_order =
      good.substr(0, 8) + CopyOf(path, same, kDocuments / 2).substr(8) + good.substr(8);
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"the whole copy", good},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut after the header", good.substr(0, 8)},
      {"names out of order from the middle", out_of_order},
      {"another magic", "QVW1" + good.substr(4)},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Outside(path, "UPDATE names_copy SET copy = x'" + Hex(c.bytes) + "'");
    ASSERT_EQ(CopyRows(path), "1");
    ExpectSearchesRight(path);
  }
}

}  // namespace
}  // namespace quorvel::platform
