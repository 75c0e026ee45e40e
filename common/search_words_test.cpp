/*
 * Table-driven checks of how a search text is cut into words, limited in count and word length,
 * ordered, and stripped of operators. The cutting tests compare word lists through one text form,
 * and the counting test uses the cut itself as its reference, so the two functions cannot drift
 * apart unnoticed. The limit tests build their inputs from the header's constants but spell out
 * the messages with the numbers in them. The ordering tests first settle which pairs sort before
 * one another or tie, then check whole lists, where ties must keep their typed order.
 */
#include "common/search_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Words = std::vector<std::string>;

// Brackets keep empty words and word borders visible: {"cat", "", "dog"} gives "[cat][][dog]", one
// empty word gives "[]", and no words at all give "".
std::string Join(const Words& words) {
  std::string joined;
  for (const std::string& w : words) joined += "[" + w + "]";
  return joined;
}

TEST(SplitSearchTextTest, CutsAtEverySpaceAfterTrimmingSpaces) {
  const struct {
    const char* text;
    Words words;
  } kCases[] = {
      {"cat", {"cat"}},
      {"cat dog", {"cat", "dog"}},
      {"  cat dog  ", {"cat", "dog"}},
      // Two spaces in a row give an empty word between them.
      {"cat  dog", {"cat", "", "dog"}},
      {"a   b", {"a", "", "", "b"}},
      // Nothing to search for is one empty word.
      {"", {""}},
      {"   ", {""}},
      // Only the space character separates or is trimmed.
      {"\tcat\tdog\t", {"\tcat\tdog\t"}},
      {" cat\t dog", {"cat\t", "dog"}},
      {"+cat -dog o'clock", {"+cat", "-dog", "o'clock"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Join(SplitSearchText(c.text)), Join(c.words)) << "text \"" << c.text << '"';
  }
}

// The count is the spaces left after trimming plus one, which must match the cut even for empty
// words: "a   b" has three spaces, so four words.
TEST(CountSearchWordsTest, CountsTheWordsTheCutGives) {
  for (const std::string text :
       {"cat", "cat dog", "  cat dog  ", "cat  dog", "a   b", "", "   ", "\tcat\tdog\t",
        " cat\t dog", "+cat -dog o'clock", "a a a a a a a a a a"}) {
    EXPECT_EQ(CountSearchWords(text), SplitSearchText(text).size()) << "text \"" << text << '"';
  }
}

// Words of `word` joined by single spaces, `count` of them.
std::string Repeated(const std::string& word, std::size_t count, const char* gap = " ") {
  std::string text;
  // The gap goes before every repeat but the first, so the text never ends in one. With the
  // two-space gap, 33 repeats hold 64 spaces and count as 65 words, one over the limit; with an
  // empty gap the repeats run together into a single word.
  for (std::size_t i = 0; i < count; ++i) text += (i ? gap : "") + word;
  return text;
}

TEST(CheckSearchWordCountTest, AcceptsUpToTheLimitAndNoMore) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } kCases[] = {
      {"one word", "cat", true},
      {"the limit", Repeated("e", kMaxSearchWords), true},
      {"the limit with spaces around", "   " + Repeated("e", kMaxSearchWords) + "   ", true},
      {"one more", Repeated("e", kMaxSearchWords + 1), false},
      // Empty words count: two spaces in a row give one.
      {"empty words", Repeated("e", kMaxSearchWords / 2 + 1, "  "), false},
      {"a long request", Repeated("a", 500000), false},
  };
  for (const auto& c : kCases) {
    const platform::Status status = CheckSearchWordCount(c.text);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(status.number(), platform::kExpressionTooComplex) << c.name;
      // The limit is written out here, so changing kMaxSearchWords means changing this text too.
      EXPECT_EQ(status.description(), "The search holds too many words (at most 64)") << c.name;
    }
  }
}

// The length check restarts its run at each space, so only the longest single word matters, not
// the whole text. The operator and pattern signs count as bytes: "*[" and "]*" take 4, leaving
// 1020 digits in the list that just fits.
TEST(CheckSearchWordLengthTest, AcceptsWordsUpToTheLimitAndNoLonger) {
  const std::string longest(kMaxSearchWordBytes, 'e');
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } kCases[] = {
      {"one word", "cat", true},
      {"the limit", longest, true},
      {"the limit, operator included", "+" + longest.substr(1), true},
      {"many words of the limit", longest + " " + longest + "  " + longest, true},
      {"the limit with spaces around", "   " + longest + "   ", true},
      {"a list of the limit", "*[" + std::string(kMaxSearchWordBytes - 4, '7') + "]*", true},
      {"one byte more", longest + "e", false},
      {"one byte more, operator included", "+" + longest, false},
      {"a long word after short ones", "cat dog " + longest + "e", false},
      {"a list longer than the limit", "*[" + std::string(kMaxSearchWordBytes, '7') + "]*", false},
      // Bytes count, not characters: 513 two-byte letters are 1026 bytes.
      {"letters of two bytes", Repeated("\xc3\xa9", 513, ""), false},
  };
  for (const auto& c : kCases) {
    const platform::Status status = CheckSearchWordLength(c.text);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(status.number(), platform::kSearchWordTooLong) << c.name;
      EXPECT_EQ(status.description(), "A search word is too long (at most 1024 bytes)") << c.name;
    }
  }
}

TEST(DesktopWordLessTest, OrdersPairs) {
  const struct {
    const char* a;
    const char* b;
  } kBefore[] = {
      // Ascending, without regard to case.
      {"cat", "dog"},
      {"Cat", "dog"},
      {"cat", "Dog"},
      {"apple", "Banana"},
      // A hyphen carries no weight.
      {"-dog", "zebra"},
      {"cat", "-dog"},
      {"co-op", "coq"},
      // Signs sort before digits, digits before letters.
      {"+cat", "-dog"},
      {"+zebra", "apple"},
      {"+zebra", "0"},
      {"9", "a"},
      {"'a", "0"},
      {"!", "+"},
      // A prefix sorts first; the empty word before everything.
      {"", "+"},
      {"", "a"},
      {"cat", "category"},
      // Bytes above 0x7f after the letters.
      {"z", "\xc3\xa9"},
  };
  for (const auto& c : kBefore) {
    EXPECT_TRUE(DesktopWordLess(c.a, c.b)) << '"' << c.a << "\" before \"" << c.b << '"';
    // The reverse call shows that the order is strict; a comparison that held both ways would be
    // invalid for std::stable_sort.
    EXPECT_FALSE(DesktopWordLess(c.b, c.a)) << '"' << c.b << "\" not before \"" << c.a << '"';
  }

  // Ties are pairs where neither call is true. For "" and "-", the hyphen is skipped first, so
  // both words are used up at once.
  const struct {
    const char* a;
    const char* b;
  } kEqual[] = {
      {"Cat", "CAT"}, {"cat", "cat"}, {"dog", "-dog"}, {"", "-"}, {"co-op", "coop"}, {"", ""},
  };
  for (const auto& c : kEqual) {
    EXPECT_FALSE(DesktopWordLess(c.a, c.b)) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_FALSE(DesktopWordLess(c.b, c.a)) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(OrderSearchWordsTest, DesktopSortsAndWebKeepsTypedOrder) {
  const struct {
    Words typed;
    Words desktop;
  } kCases[] = {
      {{"+dog", "+cat"}, {"+cat", "+dog"}},
      {{"-dog", "cat"}, {"cat", "-dog"}},
      {{"zebra", "-dog"}, {"-dog", "zebra"}},
      {{"dog", "+cat"}, {"+cat", "dog"}},
      {{"cat", "", "dog"}, {"", "cat", "dog"}},
      // Duplicates stay, and equal words keep their typed order.
      {{"CAT", "Cat"}, {"CAT", "Cat"}},
      {{"Cat", "CAT"}, {"Cat", "CAT"}},
      {{"dog", "-dog", "cat"}, {"cat", "dog", "-dog"}},
      {{"-dog", "dog", "cat"}, {"cat", "-dog", "dog"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Join(OrderSearchWords(c.typed, WordOrder::kDesktop)), Join(c.desktop))
        << "typed " << Join(c.typed);
    // OrderSearchWords takes its list by value, so the sort above left c.typed as it was.
    EXPECT_EQ(Join(OrderSearchWords(c.typed, WordOrder::kTyped)), Join(c.typed))
        << "typed " << Join(c.typed);
  }
}

// An operator counts only as the first character, so "x+" has none. A lone "+" leaves an empty
// term, and the empty word is tested before its first character is read.
TEST(CriteriaTermTest, DropsOnlyAnOperator) {
  EXPECT_EQ(CriteriaTerm("+cat"), "cat");
  EXPECT_EQ(CriteriaTerm("-dog"), "dog");
  EXPECT_EQ(CriteriaTerm("house"), "house");
  EXPECT_EQ(CriteriaTerm("+"), "");
  EXPECT_EQ(CriteriaTerm(""), "");
  EXPECT_TRUE(HasOperator("+x"));
  EXPECT_TRUE(HasOperator("-"));
  EXPECT_FALSE(HasOperator("x+"));
  EXPECT_FALSE(HasOperator(""));
}

}  // namespace
}  // namespace quorvel
