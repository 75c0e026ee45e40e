#include "platform/pg/word_crosstab.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvel::platform::pg {
namespace {

struct WordCrosstabCase {
  const char* criteria;
  bool by_words;
  // What the words are tested for before the criteria: "" for nothing.
  const char* prefilter;
};

constexpr WordCrosstabCase kWordCrosstabCases[] = {
    // Tests of the word alone, as the searches write them, are judged on the
    // words, each pattern's longest run of ordinary characters, folded,
    // looked for first.
    {"( woord LIKE '*Zoek*')", true, "CASE WHEN strpos(folded, 'zoek') > 0 THEN ((server criteria)) END)"},
    {"( woord LIKE '*zoek*') OR ( woord LIKE 'in?dex#*')",
     true, "CASE WHEN strpos(folded, 'zoek') > 0 OR strpos(folded, 'dex') > 0 THEN ((server criteria)) END)"},
    {"( woord LIKE '*o''n*')", true, "CASE WHEN strpos(folded, 'o''n') > 0 THEN"},
    {"( woord LIKE '*caf\xc3\x89*')", true, "CASE WHEN strpos(folded, 'caf\xc3\x89') > 0 THEN"},
    // A test without such a run (an exact word, a list, wildcards alone)
    // leaves the criteria alone to judge.
    {"( woord LIKE '*zoek*') OR ( woord = 'index')", true, ""},
    {"( woord = 'index')", true, ""},
    {"( woord LIKE '[a-c]x*')", true, ""},
    {"( woord LIKE '*zoek*') OR ( woord LIKE '*')", true, ""},
    {"( woord LIKE '?#')", true, ""},
    // Anything else names more of a row, or joins tests otherwise: the rows are judged.
    {"( bestand LIKE '/b*')", false, ""},
    {"( woord LIKE '*zoek*') AND ( woord LIKE '*en*')", false, ""},
    {"( woord NOT LIKE '*e*')", false, ""},
    {"( woord LIKE '*zoek*') OR ( bestand = '/a.htm')", false, ""},
    {"woordID > 3", false, ""},
    {"", false, ""},
};

TEST(WordCrosstabSqlTest, JudgesOnTheWordsOnlyWhatTestsTheWordAlone) {
  for (const WordCrosstabCase& c : kWordCrosstabCases) {
    std::string sql = "untouched";
    EXPECT_EQ(WordCrosstabSql(c.criteria, "(server criteria)", &sql), c.by_words) << c.criteria;
    if (!c.by_words) {
      EXPECT_EQ(sql, "untouched") << c.criteria;
    } else if (*c.prefilter == '\0') {
      EXPECT_NE(sql.find("WHERE ((server criteria))"), std::string::npos) << sql;
    } else {
      EXPECT_NE(sql.find(std::string("WHERE ") + c.prefilter), std::string::npos) << sql;
    }
  }
}

}  // namespace
}  // namespace quorvel::platform::pg
