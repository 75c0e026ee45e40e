/*
 * Pins down the SQL text to the character, spaces included, from the typed search to the finished
 * query. The cases vary the word order, the operators and exact matching, and the last test looks
 * at the word list that MaakSQLString hands back beside the text.
 */
#include "common/search_criteria.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The five spaces before SELECT are four that end the first piece of the query and one that begins
// the next.
TEST(CrosstabQueryTest, MatchesTheQueryOfTwoPlainWordsToTheCharacter) {
  std::vector<std::string> words;
  const std::string criteria = MaakSQLString("cat dog", WordOrder::kDesktop, false, &words);
  EXPECT_EQ(CrosstabQuery(criteria),
            "TRANSFORM First(Index.woord) AS FirstOfwoord     SELECT index.bestand From [Index] "
            "Where (( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') ) GROUP BY index.bestand "
            "ORDER BY index.bestand PIVOT index.woord");
}

// In "-dog +cat house" with exact matching, the first piece ends with a space, so two spaces
// precede the first OR. "+cat" is a later word with an operator and adds none, so one space
// precedes the second. The text "'') OR (1=1" falls into three words at its spaces, which makes
// its OR a search term inside a literal.
TEST(MaakSQLStringTest, BuildsThePiecesOfEachWord) {
  const struct {
    const char* text;
    WordOrder order;
    bool exact;
    const char* criteria;
  } kCases[] = {
      {"cat", WordOrder::kDesktop, false, "( woord LIKE '*cat*') "},
      // A later word with an operator ends without a space, one without with a space.
      {"+cat +dog", WordOrder::kDesktop, false,
       "( woord LIKE '*cat*')  OR ( woord LIKE '*dog*')"},
      {"cat -dog", WordOrder::kDesktop, false,
       "( woord LIKE '*cat*')  OR ( woord LIKE '*dog*')"},
      {"+cat dog", WordOrder::kDesktop, false,
       "( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') "},
      // The desktop sorts first: "zebra -dog" becomes -dog, zebra.
      {"zebra -dog", WordOrder::kDesktop, false,
       "( woord LIKE '*dog*')  OR ( woord LIKE '*zebra*') "},
      {"zebra -dog", WordOrder::kTyped, false,
       "( woord LIKE '*zebra*')  OR ( woord LIKE '*dog*')"},
      // Apostrophes are doubled; nothing else changes.
      {"o'clock", WordOrder::kDesktop, false, "( woord LIKE '*o''clock*') "},
      {"'') OR (1=1", WordOrder::kTyped, false,
       "( woord LIKE '*'''')*')  OR ( woord LIKE '*OR*')  OR ( woord LIKE '*(1=1*') "},
      {"+it's", WordOrder::kTyped, true, "( woord = 'it''s') "},
      // Duplicates give one piece each.
      {"Cat CAT", WordOrder::kDesktop, false,
       "( woord LIKE '*Cat*')  OR ( woord LIKE '*CAT*') "},
      // An empty word (two spaces, or nothing) matches every word.
      {"", WordOrder::kDesktop, false, "( woord LIKE '**') "},
      {"cat  dog", WordOrder::kDesktop, false,
       "( woord LIKE '**')  OR ( woord LIKE '*cat*')  OR ( woord LIKE '*dog*') "},
      {"-", WordOrder::kDesktop, false, "( woord LIKE '**') "},
      // Exact match narrows only words with an operator.
      {"+cat", WordOrder::kTyped, true, "( woord = 'cat') "},
      {"cat", WordOrder::kTyped, true, "( woord LIKE '*cat*') "},
      {"-dog +cat house", WordOrder::kTyped, true,
       "( woord = 'dog')  OR ( woord = 'cat') OR ( woord LIKE '*house*') "},
      {"cat -dog", WordOrder::kTyped, true, "( woord LIKE '*cat*')  OR ( woord = 'dog')"},
  };
  for (const auto& c : kCases) {
    // Leftover words would add pieces to the criteria if they were not replaced.
    std::vector<std::string> words = {"left", "over"};
    EXPECT_EQ(MaakSQLString(c.text, c.order, c.exact, &words), c.criteria)
        << "text \"" << c.text << "\" exact " << c.exact;
  }
}

TEST(MaakSQLStringTest, ReplacesTheSearchWords) {
  // Four old entries against three new ones, so overwriting in place without shrinking would show.
  std::vector<std::string> words = {"left", "over", "from", "before"};
  (void)MaakSQLString(" zebra  -dog", WordOrder::kDesktop, false, &words);
  // An empty word sorts first, and "-dog" comes before "zebra" because the operator is part of
  // what is sorted.
  EXPECT_EQ(words, (std::vector<std::string>{"", "-dog", "zebra"}));
  (void)MaakSQLString("zebra -dog", WordOrder::kTyped, false, &words);
  EXPECT_EQ(words, (std::vector<std::string>{"zebra", "-dog"}));
}

}  // namespace
}  // namespace quorvel
