/*
 * Checks the row verdicts against a table of searches, then checks that RowEvaluator agrees with
 * RowQualifies on the same rows. The table cases feed both tests, and within a case one
 * SearchState runs through the rows, so a verdict can depend on the rows before it. The remaining
 * tests look at what the verdict alone does not show: the contents of WordFound, AndMode passing
 * from one search to the next, the state after a refused search, and the case folding under the
 * substring test.
 */
#include "common/row_evaluation.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using Words = std::vector<std::string>;

struct RowCase {
  Words values;  // the row's non-null word fields
  bool qualifies;
};

// Reordering or dropping a row can change the verdicts after it, because AndMode is set once per
// case and not per row.
struct SearchCase {
  const char* name;
  Words search_words;  // in SearchWords order
  bool and_mode_before;
  std::vector<RowCase> rows;  // evaluated in this order with one state
};

// Expected verdicts follow from the probe and the last hit. For {"+cat", "dog"}, the row "cat"
// hits just "+cat": AndMode becomes true, "dog" is unfound, and the row is out. The row "cat",
// "dog" also hits "dog", which comes later and clears AndMode, so it is in. The "+c*t" cases rely
// on the probe "c*t" being compared character by character: "cat" does not contain it, so there is
// no hit and and_mode_before decides.
const SearchCase kSearchCases[] = {
    {"plain word matches any case and any place", {"cat"}, false,
     {{{"Category"}, true}, {{"concatenate"}, true}, {{"cat"}, true}}},
    {"plain words never exclude", {"cat", "dog"}, true,
     {{{"cat"}, true}, {{"dog"}, true}, {{"cat", "dog"}, true}}},
    {"must-words need all of them", {"+cat", "+dog"}, false,
     {{{"cat", "dog"}, true}, {{"cat"}, false}, {{"dog"}, false}, {{"CATS", "hotdog"}, true}}},
    {"not-word keeps documents out", {"cat", "-dog"}, false,
     {{{"cat", "dog"}, false}, {{"cat"}, true}, {{"dog"}, false}}},
    // The last word with a hit decides AndMode: zebra comes after -dog.
    {"plain word after a not-word lets the row in", {"-dog", "zebra"}, false,
     {{{"dog", "zebra"}, true}, {{"dog"}, false}, {{"zebra"}, true}}},
    {"typed order puts the plain word first", {"-dog", "cat"}, false,
     {{{"cat", "dog"}, true}}},
    {"plain word after a must-word", {"+cat", "dog"}, false,
     {{{"dog"}, true}, {{"cat", "dog"}, true}, {{"cat"}, false}}},
    {"a not-word alone lists nothing", {"-dog"}, false,
     {{{"dog"}, false}, {{"hotdog"}, false}, {{"Dog"}, false}}},
    // A one-character word has the empty probe, found in every row.
    {"one-character word is found everywhere", {"a"}, true, {{{"xyz"}, true}}},
    {"lone operator is found everywhere", {"+", "+dog"}, false,
     {{{"dog"}, true}, {{"cat"}, false}}},
    // The probe drops the first character of a word without an operator too.
    {"probe of house is ouse", {"house", "+mouse"}, false, {{{"mouse"}, true}}},
    {"probe of an operator word is its term", {"+ouse", "+mouse"}, false, {{{"mouse"}, true}}},
    // A row without any hit is judged by the AndMode the previous row left.
    {"no hit keeps AndMode true", {"+c*t"}, true, {{{"cat"}, false}}},
    {"no hit keeps AndMode false", {"+c*t"}, false, {{{"cat"}, true}}},
    {"no hit after a must-word row", {"+cat", "+dog"}, false,
     {{{"cat"}, false}, {{"zzz"}, false}}},
    {"no hit after a plain-word row", {"cat", "+dog"}, false,
     {{{"cat"}, true}, {{"zzz"}, true}}},
    {"an empty row has no hit", {"+cat"}, false, {{{}, true}}},
};

TEST(RowQualifiesTest, FollowsTheOperatorsAndAndMode) {
  for (const SearchCase& c : kSearchCases) {
    SearchState state;
    state.AndMode = c.and_mode_before;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      // Starting from the opposite of the expected verdict makes a call that leaves *qualifies
      // unwritten fail the check.
      bool qualifies = !c.rows[r].qualifies;
      const platform::Status status =
          RowQualifies(c.search_words, c.rows[r].values, &state, &qualifies);
      ASSERT_TRUE(status.ok()) << c.name << ": " << status.ToString();
      EXPECT_EQ(qualifies, c.rows[r].qualifies) << c.name << ", row " << r;
    }
  }
}

// The evaluator of a whole search gives what RowQualifies gives, row after
// row, also past 64 search words and for values met again in later rows.
TEST(RowEvaluatorTest, GivesWhatRowQualifiesGives) {
  for (const SearchCase& c : kSearchCases) {
    SearchState state, expected_state;
    state.AndMode = expected_state.AndMode = c.and_mode_before;
    RowEvaluator evaluator(c.search_words);
    // The second pass meets values whose hits the evaluator already remembers, and starts with the
    // AndMode the first pass left. The table's verdicts need not hold then, so the comparison is
    // with RowQualifies running on its own parallel state.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t r = 0; r < c.rows.size(); ++r) {
        bool qualifies = false, expected = false;
        ASSERT_TRUE(evaluator.Qualifies(c.rows[r].values, &state, &qualifies).ok()) << c.name;
        ASSERT_TRUE(
            RowQualifies(c.search_words, c.rows[r].values, &expected_state, &expected).ok());
        EXPECT_EQ(qualifies, expected) << c.name << ", row " << r;
        EXPECT_EQ(state.AndMode, expected_state.AndMode) << c.name << ", row " << r;
        EXPECT_EQ(state.WordFound, expected_state.WordFound) << c.name << ", row " << r;
      }
    }
  }
  Words many;
  // Makes 130 distinct words, which take 3 blocks: a sign ("-" when w is a multiple of 3), a
  // letter, then w / 26 times "z". Word 53 is "+bzz" and word 128 is "+yzzzz", so the value
  // "yzzzz" sets bit 0 of the third block, and "zzz" reaches word 77 in the second.
  for (int w = 0; w < 130; ++w) many.push_back((w % 3 ? "+" : "-") + std::string(1, 'a' + w % 26) + std::string(w / 26, 'z'));
  // The empty row must not inherit hits from the row before it, and the repeated "bzz" is answered
  // from the remembered hits.
  const std::vector<Words> rows = {{"abc", "zzz"}, {"bzz"}, {}, {"yzzzz", "Abc"}, {"bzz"}};
  SearchState state, expected_state;
  RowEvaluator evaluator(many);
  for (const Words& row : rows) {
    bool qualifies = false, expected = false;
    ASSERT_TRUE(evaluator.Qualifies(row, &state, &qualifies).ok());
    ASSERT_TRUE(RowQualifies(many, row, &expected_state, &expected).ok());
    EXPECT_EQ(qualifies, expected);
    EXPECT_EQ(state.WordFound, expected_state.WordFound);
  }
  bool qualifies = false;
  // The evaluator refers to the temporary word list, which lives until the end of this full
  // expression; a named evaluator built this way would be left with a dangling reference.
  EXPECT_EQ(RowEvaluator({"cat", ""}).Qualifies({"cat"}, &state, &qualifies).number(),
            platform::kInvalidProcedureCall);
}

TEST(RowQualifiesTest, MarksWordsFoundAndLeavesNotWordsUnfound) {
  SearchState state;
  bool qualifies = false;
  // Both words have the probe "ouse", so the single value "mouse" is a hit for each.
  ASSERT_TRUE(RowQualifies({"house", "mouse"}, {"mouse"}, &state, &qualifies).ok());
  EXPECT_EQ(state.WordFound, (std::vector<bool>{true, true}));

  // "-dog" has a hit and is still marked unfound, while "+owl" is unfound for lack of one. The hit
  // of "-dog" is the last and leaves AndMode true, so the row fails.
  ASSERT_TRUE(RowQualifies({"+cat", "-dog", "+owl"}, {"cat", "dog"}, &state, &qualifies).ok());
  EXPECT_EQ(state.WordFound, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(state.AndMode);
  EXPECT_FALSE(qualifies);
}

TEST(RowQualifiesTest, AndModeCarriesOverToTheNextSearch) {
  SearchState state;
  bool qualifies = false;
  ASSERT_TRUE(RowQualifies({"+cat"}, {"cat"}, &state, &qualifies).ok());
  ASSERT_TRUE(state.AndMode);
  // The next search's only row has no hit: the old AndMode decides.
  ASSERT_TRUE(RowQualifies({"dog"}, {"cow"}, &state, &qualifies).ok());
  EXPECT_FALSE(qualifies);
  ASSERT_TRUE(RowQualifies({"dog"}, {"dog"}, &state, &qualifies).ok());
  EXPECT_FALSE(state.AndMode);
  // Same kind of row as before, with no hit, but the plain "dog" has just cleared AndMode, so this
  // time it is listed.
  ASSERT_TRUE(RowQualifies({"+dog"}, {"cow"}, &state, &qualifies).ok());
  EXPECT_TRUE(qualifies);
}

TEST(RowQualifiesTest, EmptySearchWordIsAnInvalidArgumentAndChangesNothing) {
  // {"+cat", ""} has a word with a hit ahead of the empty one: if words were checked while being
  // applied, WordFound would already have changed when the failure came.
  for (const Words& words : {Words{""}, Words{"", "cat"}, Words{"+cat", ""}}) {
    SearchState state;
    state.AndMode = true;
    state.WordFound = {true};
    bool qualifies = true;
    const platform::Status status = RowQualifies(words, {"cat"}, &state, &qualifies);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.number(), platform::kInvalidProcedureCall);
    EXPECT_THAT(status.description(), HasSubstr("empty search word"));
    EXPECT_TRUE(state.AndMode);
    EXPECT_EQ(state.WordFound, std::vector<bool>{true});
    EXPECT_TRUE(qualifies);
  }
}

TEST(ContainsIgnoringCaseTest, FoldsLettersOnly) {
  EXPECT_TRUE(ContainsIgnoringCase("Category", "CAT"));
  EXPECT_TRUE(ContainsIgnoringCase("x", ""));
  EXPECT_TRUE(ContainsIgnoringCase("", ""));
  EXPECT_FALSE(ContainsIgnoringCase("", "a"));
  EXPECT_FALSE(ContainsIgnoringCase("ca", "cat"));
  EXPECT_TRUE(ContainsIgnoringCase("o'Clock", "O'C"));
  // In ASCII "[" and "{" differ by 0x20, just as "A" and "a" do, so folding by that bit without
  // testing for letters would make these equal.
  EXPECT_FALSE(ContainsIgnoringCase("a[b", "a{b"));
}

}  // namespace
}  // namespace quorvel
