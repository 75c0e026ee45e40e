#include "platform/pg/word_crosstab.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvel::platform::pg {
namespace {

struct WordCrosstabCase {
  const char* criteria;
  bool by_words;
};

constexpr WordCrosstabCase kWordCrosstabCases[] = {
    // Tests of the word alone, as the searches write them, are judged on the words.
    {"( woord LIKE '*zoek*')", true},
    {"( woord LIKE '*zoek*') OR ( woord = 'index')", true},
    {"( woord = 'index')", true},
    {"( woord LIKE 'p?ge#')", true},
    // Anything else names more of a row, or joins tests otherwise: the rows are judged.
    {"( bestand LIKE '/b*')", false},
    {"( woord LIKE '*zoek*') AND ( woord LIKE '*en*')", false},
    {"( woord NOT LIKE '*e*')", false},
    {"( woord LIKE '*zoek*') OR ( bestand = '/a.htm')", false},
    {"woordID > 3", false},
    {"", false},
};

TEST(WordCrosstabSqlTest, JudgesOnTheWordsOnlyWhatTestsTheWordAlone) {
  for (const WordCrosstabCase& c : kWordCrosstabCases) {
    std::string sql = "untouched";
    EXPECT_EQ(WordCrosstabSql(c.criteria, "(server criteria)", &sql), c.by_words) << c.criteria;
    if (c.by_words) {
      EXPECT_NE(sql.find("WHERE ((server criteria))"), std::string::npos) << sql;
    } else {
      EXPECT_EQ(sql, "untouched") << c.criteria;
    }
  }
}

}  // namespace
}  // namespace quorvel::platform::pg
