// Search texts against a real index database: the criteria text is the only
// SQL built from a person's input, so no search text may change the
// statement beyond the contents of its literals. Each text, adversarial or
// random, is turned into criteria as both searches do; the criteria must
// consist of the fixed pieces only, with each literal holding its word's
// term; the crosstab must run without a syntax error and give exactly the
// rows the terms select; and no other table may be touched.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/testing/index_fixture.h"
#include "common/search.h"
#include "common/search_criteria.h"
#include "common/search_words.h"
#include "platform/ascii_text.h"
#include "platform/database.h"
#include "platform/like_pattern.h"
#include "platform/testing/temp_folder.h"
#include "tests/criteria_text.h"

namespace quorvel::testing {
namespace {

using platform::Database;
using platform::Status;

using namespace std::string_literals;

// Empty when `criteria` is made of the fixed pieces with the words' terms as
// the literals' contents; otherwise what is wrong.
std::string CriteriaShapeFault(const std::vector<std::string>& words, bool exact,
                               std::string_view criteria) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool with_operator = HasOperator(words[i]);
    const std::string term(CriteriaTerm(words[i]));
    std::string literal;
    if (i > 0 && !Take(&criteria, " OR ")) return "no OR before word " + std::to_string(i);
    if (!Take(&criteria, "( woord ")) return "piece " + std::to_string(i) + " is not on woord";
    if (exact && with_operator) {
      if (!Take(&criteria, "= ") || !TakeLiteral(&criteria, &literal) || literal != term) {
        return "piece " + std::to_string(i) + " is not = '" + term + "'";
      }
    } else if (!Take(&criteria, "LIKE ") || !TakeLiteral(&criteria, &literal) ||
               literal != "*" + term + "*") {
      return "piece " + std::to_string(i) + " is not LIKE '*" + term + "*'";
    }
    if (!Take(&criteria, ")")) return "piece " + std::to_string(i) + " is not closed";
    if ((i == 0 || !with_operator) && !Take(&criteria, " ")) return "no blank after a piece";
  }
  return criteria.empty() ? "" : "text after the last piece: " + std::string(criteria);
}

// Words a to z and others; some hold the characters a literal must keep.
const std::vector<IndexPair>& Pairs() {
  static const std::vector<IndexPair> pairs = {
      {"roses", "/site/garden.htm"},    {"Tulips", "/site/garden.htm"},
      {"compost", "/site/garden.htm"},  {"roses", "/site/shop.htm"},
      {"spades", "/site/shop.htm"},     {"o'neill", "/site/o'neill.htm"},
      {"it's", "/site/o'neill.htm"},    {"50%", "/site/sale.htm"},
      {"a_b", "/site/sale.htm"},        {"[bracket]", "/site/odd.htm"},
      {"semi;colon", "/site/odd.htm"},  {"dash--dash", "/site/odd.htm"},
      {"quote\"d", "/site/odd.htm"},    {"drop", "/site/sql.htm"},
      {"table", "/site/sql.htm"},       {"select", "/site/sql.htm"},
      {"caf\xc3\xa9", "/site/utf8.htm"}, {"\xff\xfe", "/site/bytes.htm"},
  };
  return pairs;
}

// The crosstab rows the criteria of `words` must give: per document, the
// words (lower case) that some term selects, by the same LIKE the database
// runs.
std::map<std::string, std::set<std::string>> ExpectedRows(const std::vector<std::string>& words,
                                                           bool exact) {
  std::map<std::string, std::set<std::string>> rows;
  for (const IndexPair& pair : Pairs()) {
    for (const std::string& word : words) {
      const std::string term(CriteriaTerm(word));
      const bool selects = exact && HasOperator(word)
                               ? platform::FoldCase(pair.woord) == platform::FoldCase(term)
                               : platform::LikeMatches(pair.woord, "*" + term + "*");
      if (selects) rows[pair.bestand].insert(platform::FoldCase(pair.woord));
    }
  }
  return rows;
}

// Texts a person could type to break out of a literal or the statement.
std::vector<std::string> AdversarialTexts() {
  return {
      "'; DROP TABLE sentinel; --",
      "' OR '1'='1",
      "') OR ('1'='1",
      "x') OR 1=1 --",
      "roses'); DELETE FROM inhoud; --",
      "'' ''' '''' '",
      "+' -'' +it's -o'neill",
      "\\' \\\" \\",
      "*/ /* -- ;",
      "') UNION SELECT mark, mark FROM sentinel --",
      "'||(SELECT mark FROM sentinel)||'",
      "%' OR woord LIKE '%",
      "[!a-z]* ?#[ ] [",
      "roses\0'; DROP TABLE sentinel; --"s,
      "\0"s,
      "\xff' OR 'x'='x",
      "caf\xc3\xa9' --",
      "+drop -table +select",
      "\"; DROP TABLE sentinel; --",
      std::string(300, '\''),
  };
}

std::vector<std::string> RandomTexts(std::uint32_t seed, int count) {
  const std::vector<std::string> pieces = {
      "'",  "''",  ";",   "--",  "/*",    "*/",   " ",       " ",      "(",     ")",
      "OR", "1=1", "=",   "\"",  "\\",    "*",    "?",       "#",      "[",     "]",
      "!",  "%",   "_",   "+",   "-",     "ros",  "es",      "it",     "'s",    "o'n",
      "\0"s, "\xff", "\xc3", "DROP TABLE sentinel", "UNION", "SELECT", "woord", "sentinel",
      ",",  "|",   "\t",  "\n",  "a",     "Z",
  };
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 12)(random);
    for (int k = 0; k < length; ++k) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    texts.push_back(text);
  }
  return texts;
}

long Count(Database& database, const std::string& sql) {
  std::unique_ptr<platform::Recordset> rows;
  const Status status = database.OpenRecordset(sql, platform::RecordsetType::kSnapshot, {}, &rows);
  if (!status.ok() || rows->AtEnd()) return -1;
  return std::stol(platform::ValueText(rows->Field(0)));
}

class SearchInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateIndexDatabase(file_, Pairs()).ok());
    std::unique_ptr<Database> database;
    ASSERT_TRUE(Database::Open(file_, &database).ok());
    // A table no search may reach, and rows in the others.
    platform::TableDef sentinel("sentinel");
    sentinel.AppendField(sentinel.CreateField("mark", platform::FieldType::kText));
    ASSERT_TRUE(database->AppendTableDef(&sentinel).ok());
    ASSERT_TRUE(database->Execute("INSERT INTO sentinel (mark) VALUES (?)", {"kept"s}).ok());
    ASSERT_TRUE(database->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)",
                                  {"/site/garden.htm"s, "120"s})
                    .ok());
    ASSERT_TRUE(database->Execute("INSERT INTO verbodenwoord (noway) VALUES (?)", {"the"s}).ok());
  }

  // Every table as it was made.
  void ExpectTablesUntouched() {
    std::unique_ptr<Database> database;
    ASSERT_TRUE(Database::Open(file_, &database).ok());
    EXPECT_EQ(Count(*database, "SELECT Count(*) FROM sentinel WHERE mark = 'kept'"), 1);
    EXPECT_EQ(Count(*database, "SELECT Count(*) FROM sentinel"), 1);
    EXPECT_EQ(Count(*database, "SELECT Count(*) FROM index"), static_cast<long>(Pairs().size()));
    EXPECT_EQ(Count(*database, "SELECT Count(*) FROM inhoud"), 1);
    EXPECT_EQ(Count(*database, "SELECT Count(*) FROM verbodenwoord"), 1);
  }

  // Runs `text` through the criteria and the crosstab in both orders and
  // with and without exact match; adds a failure naming the text for each
  // fault.
  void CheckText(Database& database, const std::string& text) {
    for (const WordOrder order : {WordOrder::kDesktop, WordOrder::kTyped}) {
      for (const bool exact : {false, true}) {
        std::vector<std::string> words;
        const std::string criteria = MaakSQLString(text, order, exact, &words);
        const std::string shape = CriteriaShapeFault(words, exact, criteria);
        EXPECT_EQ(shape, "") << "text \"" << text << "\" gave criteria " << criteria;

        std::unique_ptr<platform::Crosstab> crosstab;
        const Status opened = database.OpenCrosstab(CrosstabQuery(criteria), &crosstab);
        ASSERT_TRUE(opened.ok()) << "text \"" << text << "\": " << opened.number() << " "
                                 << opened.description();
        std::map<std::string, std::set<std::string>> rows;
        while (!crosstab->AtEnd()) {
          for (const std::string& value : crosstab->RowValues()) {
            rows[crosstab->RowHeading()].insert(platform::FoldCase(value));
          }
          ASSERT_TRUE(crosstab->MoveNext().ok());
        }
        EXPECT_EQ(rows, ExpectedRows(words, exact))
            << "text \"" << text << "\" (exact " << exact << ")";
      }
    }
  }

  TempFolder folder_{"injection"};
  std::string file_ = folder_.File("Quorvel.mdb");
};

TEST_F(SearchInjectionTest, AdversarialTextsStayInsideTheirLiterals) {
  std::unique_ptr<Database> database;
  ASSERT_TRUE(Database::Open(file_, &database).ok());
  for (const std::string& text : AdversarialTexts()) CheckText(*database, text);
  database.reset();
  ExpectTablesUntouched();
}

TEST_F(SearchInjectionTest, RandomTextsStayInsideTheirLiterals) {
  std::unique_ptr<Database> database;
  ASSERT_TRUE(Database::Open(file_, &database).ok());
  const std::uint32_t seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const std::string& text : RandomTexts(seed, 1500)) {
    CheckText(*database, text);
    if (HasFatalFailure()) break;
  }
  database.reset();
  ExpectTablesUntouched();
}

// The whole search as both programs run it, page and all.
TEST_F(SearchInjectionTest, WholeSearchesOfAdversarialTextsSucceedAndTouchNothing) {
  for (const bool web : {false, true}) {
    for (const std::string& text : AdversarialTexts()) {
      SearchRequest request;
      request.search_text = text;
      request.database_file = file_;
      request.page.text = "/site/";
      if (web) request.page.web = WebPageParts{true, "/cgi-bin/CGIQuorvel/SEARCH", text};
      SearchState state;
      std::string page;
      SearchReport report;
      const Status status = RunSearch(request, &state,
                                      [&page](std::string_view line) {
                                        page.append(line).append("\n");
                                        return Status();
                                      },
                                      &report);
      EXPECT_TRUE(status.ok()) << "text \"" << text << "\": " << status.description();
      EXPECT_NE(page.find("</HTML>"), std::string::npos) << "text \"" << text << "\"";
    }
  }
  ExpectTablesUntouched();
}

}  // namespace
}  // namespace quorvel::testing
