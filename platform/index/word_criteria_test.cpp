#include "platform/index/word_criteria.h"

#include <vector>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct ParseCase {
  const char* criteria;
  bool accepted;
};

constexpr ParseCase kParseCases[] = {
    // The shapes the searches write: LIKE and = tests of woord, joined by OR.
    {"( woord LIKE '*tuin*')", true},
    {"( woord LIKE '*tuin*') OR ( woord = 'tuin')", true},
    {"(( index.woord LIKE 'a*') OR woord == 'b')", false},  // a qualified column is not woord alone
    {"woord LIKE 'a*' or WOORD like 'b*'", true},
    {"\"woord\" = 'x'", true},
    {"((woord = 'x'))", true},
    // A doubled apostrophe stands for one inside the literal.
    {"woord = 'it''s'", true},
    // Anything else is left to the engine.
    {"", false},
    {"woord LIKE 'a*' AND woord LIKE 'b*'", false},
    {"NOT woord = 'x'", false},
    {"bestand = 'x'", false},
    {"woord <> 'x'", false},
    {"woord = 1", false},
    {"woord = woord", false},
    {"'x' = woord", false},
    {"woord = 'x' OR", false},
    {"(woord = 'x'", false},
    {"woord = 'x')", false},
    {"woord = 'x' -- comment", false},
    {"woord = 'x' /* comment */", false},
    {"woord LIKE 'unterminated", false},
};

TEST(WordCriteriaTest, AcceptsOnlyTestsOfTheWordAgainstLiterals) {
  for (const ParseCase& c : kParseCases) {
    WordCriteria criteria;
    EXPECT_EQ(criteria.Parse(c.criteria), c.accepted) << "criteria: " << c.criteria;
  }
}

struct MatchCase {
  const char* word;
  bool text;  // false: stored as a blob
  bool matches;
};

TEST(WordCriteriaTest, MatchesAsTheEngineJudgesTheSameCriteria) {
  WordCriteria criteria;
  ASSERT_TRUE(criteria.Parse("( woord LIKE '*tuin*') OR ( woord = 'it''s') OR (woord = 'IT''S')"));
  const MatchCase cases[] = {
      // LIKE in the engine's pattern language, without regard to case.
      {"tuin", true, true},
      {"Moestuinen", true, true},
      {"tui", true, false},
      // = compares as the NOCASE column does.
      {"It's", true, true},
      {"its", true, false},
      // A blob equals no text, but LIKE still reads its bytes.
      {"it's", false, false},
      {"tuinblob", false, true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(criteria.Matches(c.word, c.text), c.matches)
        << "word \"" << c.word << "\", text " << c.text;
  }
}

}  // namespace
}  // namespace quorvel::platform
