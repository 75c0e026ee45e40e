#include "platform/like_pattern.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/reference_like_pattern.h"

namespace quorvel::platform {
namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  bool matches;
};

constexpr LikeCase kLikeCases[] = {
    // * is any run of characters, the empty run included.
    {"index", "ind*", true},
    {"ind", "ind*", true},
    {"index", "*x", true},
    {"index", "*z*", false},
    {"", "*", true},
    {"", "**", true},
    {"", "", true},
    {"a", "", false},
    {"concatenate", "*cat*", true},
    {"Category", "*cat*", true},
    {"dog", "*cat*", false},
    {"abcabc", "*b*b*", true},
    {"abcabc", "*b*b*b*", false},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*iss*x", false},
    // Only the whole text matches: no implicit * at either end.
    {"index", "nde", false},
    {"index", "inde", false},
    // ? is exactly one character; # is exactly one digit.
    {"word", "w?rd", true},
    {"wrd", "w?rd", false},
    {"page7", "page#", true},
    {"pageX", "page#", false},
    {"page77", "page#", false},
    {"7", "?", true},
    {"", "?", false},
    // [list] is one character from the list, [!list] one outside it.
    {"cat", "[bc]at", true},
    {"rat", "[!bc]at", true},
    {"bat", "[!bc]at", false},
    {"at", "[bc]at", false},
    // Ranges inside a list, also mixed with single characters.
    {"m", "[a-z]", true},
    {"5", "[a-z]", false},
    {"5", "[0-9x]", true},
    {"x", "[0-9x]", true},
    {"5", "[!a-z]", true},
    {"q", "[z-a]", false},  // a reversed range holds nothing
    // A '-' at either end of a list is itself.
    {"-", "[-a]", true},
    {"-", "[a-]", true},
    {"b", "[a-]", false},
    // Wildcard characters inside a list are plain characters.
    {"*", "[*]", true},
    {"x", "[*]", false},
    {"a?", "a[?]", true},
    {"ab", "a[?]", false},
    {"#1", "[#]#", true},
    // [] is the empty text; [!] is any one character.
    {"ab", "a[]b", true},
    {"b", "[!]", true},
    {"", "[!]", false},
    // A '[' that is never closed is an ordinary character.
    {"a[b", "a[b", true},
    {"a[b", "*[*", true},
    {"ab", "a[b", false},
    // Case does not count, also inside lists and ranges.
    {"Index", "iNDEX", true},
    {"CAT", "[c]at", true},
    {"Q", "[a-z]", true},
    {"q", "[A-Z]", true},
    {"Q", "[!a-z]", false},
    // % and _ are ordinary characters, not SQL wildcards.
    {"50%", "50%", true},
    {"505", "50%", false},
    {"a_b", "a_b", true},
    {"axb", "a_b", false},
    // A character is a UTF-8 code point; other letters keep their case.
    {"café", "caf?", true},
    {"café", "caf??", false},
    {"naïve", "na[ïi]ve", true},
    {"É", "é", false},
    // Bytes that are not UTF-8 count one by one and never crash.
    {"a\xff" "b", "a?b", true},
    {"a\xff" "b", "a\xff" "b", true},
    {"\xc3", "?", true},
    {"\xe2\x82", "??", true},
    // Lists of characters above U+00FF, of stray bytes and of ranges that
    // cross U+00FF judge those characters as well as the letters.
    {"\xe2\x82\xac", "[\xe2\x82\xac]", true},          // the euro sign
    {"\xe2\x82\xac", "[!\xe2\x82\xac]", false},
    {"\xc5\x81", "[\xc3\xa0-\xe2\x82\xac]", true},     // U+0141 within U+00E0 to U+20AC
    {"\xc3\xa9", "[\xc3\xa0-\xe2\x82\xac]", true},     // U+00E9 in the part below U+0100
    {"\xc3\x80", "[\xc3\xa0-\xe2\x82\xac]", false},    // U+00C0: no case folding beyond ASCII
    {"x", "[\xc3\xa0-\xe2\x82\xac]", false},
    {"\xff", "[\xff]", true},
    {"\xfe", "[\xff]", false},
    {"\xfe", "[a-\xff]", true},  // a to the stray byte 0xFF holds every character above 'a'
    {"\xe2\x82\xac", "[a-\xff]", true},
    {"Z", "[a-\xff]", true},      // as z
    {"Z", "[\xc4\x80-\xff]", false},
    // A long list is one character, whatever its length; the same member
    // many times changes nothing.
    {"x", "[0123456789012345678901234567890123456789x]", true},
    {"y", "[0123456789012345678901234567890123456789x]", false},
    {"X", "[!0123456789012345678901234567890123456789x]", false},
    {"cat", "*[0-12-34-56-78-9!-%(-+,-/:-@T]", true},
    {"cat", "*[0-12-34-56-78-9!-%(-+,-/:-@]*", false},
    // Ranges of signs around the letters: [Z-a] holds Z [ \ ] ^ _ ` a, and z
    // and A by their case.
    {"^", "[Z-a]", true},
    {"z", "[Z-a]", true},
    {"A", "[Z-a]", true},
    {"b", "[Z-a]", false},
    {"@", "[#-@]", true},
    {"A", "[#-@]", false},
    {"@", "[!-@]", false},  // a leading ! negates: not - nor @
    // A pattern that needs more characters than the text has fails.
    {"abc", "*????*", false},
    {"abcd", "*????*", true},
    {"ab", "[a-z][a-z][a-z]", false},
};

TEST(LikeMatchesTest, FollowsThePatternTable) {
  for (const LikeCase& c : kLikeCases) {
    EXPECT_EQ(LikeMatches(c.text, c.pattern), c.matches)
        << "text \"" << c.text << "\", pattern \"" << c.pattern << '"';
  }
}

TEST(LikeMatchesTest, CompiledPatternGivesTheSameVerdicts) {
  for (const LikeCase& c : kLikeCases) {
    const LikePattern pattern(c.pattern);
    EXPECT_EQ(pattern.Matches(c.text), c.matches)
        << "text \"" << c.text << "\", pattern \"" << c.pattern << '"';
    EXPECT_EQ(pattern.Matches(c.text), c.matches) << "second use of the same pattern";
  }
}

// Plain patterns with a '*' at either end take a byte-search shortcut; a
// pattern that spells one character as a list takes the general matcher.
// Both must agree, also on other letters and on bytes that are not UTF-8.
TEST(LikeMatchesTest, ShortcutAndGeneralMatcherAgree) {
  const std::vector<std::string> pieces = {"a", "B", "c", "é", "É", "\xc3", "\xa9", "%", "_"};
  std::mt19937 random(5);
  const auto draw = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string text = draw(static_cast<int>(random() % 7));
    std::string term = draw(1 + static_cast<int>(random() % 3));
    const std::string front = random() % 2 ? "*" : "";
    const std::string back = random() % 2 ? "*" : "";
    // The same pattern with its first character as a one-character list.
    std::string general = term;
    const std::size_t first_length =
        static_cast<unsigned char>(term[0]) >= 0xC0 && term.size() > 1 &&
                (static_cast<unsigned char>(term[1]) & 0xC0) == 0x80
            ? 2
            : 1;
    general = "[" + term.substr(0, first_length) + "]" + term.substr(first_length);
    EXPECT_EQ(LikeMatches(text, front + term + back), LikeMatches(text, front + general + back))
        << "text \"" << text << "\", pattern \"" << front + term + back << '"';
  }
}

// The compiled matcher against the rules read as directly as they stand
// (testing/reference_like_pattern.h): random texts and patterns from pieces
// that meet every part of the language, lists with ranges across U+00FF,
// letters of both cases around the signs between Z and a, other letters,
// and bytes that are not UTF-8.
TEST(LikeMatchesTest, CompiledMatcherAgreesWithTheRules) {
  const std::vector<std::string> text_pieces = {"a", "B", "z", "Z", "^", "_", "7", "-", "é",
                                                "É", "€", "\xff", "\xc3", "["};
  const std::vector<std::string> pattern_pieces = {
      "a", "B", "*", "?", "#", "[", "]", "!", "-", "z", "Z", "^", "7", "é", "€", "\xff",
      "\xc3", "[a-c]", "[!a-c]", "[Z-a]", "[\xc3\xa0-\xe2\x82\xac]", "[a-\xff]", "[]", "[!]"};
  std::mt19937 random(22);
  const auto draw = [&](const std::vector<std::string>& pieces, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = draw(text_pieces, static_cast<int>(random() % 8));
    const std::string pattern = draw(pattern_pieces, static_cast<int>(random() % 7));
    const LikePattern compiled(pattern);
    ASSERT_EQ(compiled.Matches(text), quorvel::testing::ReferenceLikeMatches(text, pattern))
        << "text \"" << text << "\", pattern \"" << pattern << '"';
  }
}

// Guards against exponential backtracking: a naive matcher needs about
// C(300, 25) steps for this one. Finishing at all is the test.
TEST(LikeMatchesTest, ManyStarsOnALongTextFinish) {
  std::string pattern;
  for (int i = 0; i < 25; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(300, 'a');
  EXPECT_FALSE(LikeMatches(text, pattern));
  EXPECT_TRUE(LikeMatches(text + "b", pattern));
}

// A list is judged in one step, however many members it has: tried member
// by member, this takes some 10^12 steps. Finishing at all is the test.
TEST(LikeMatchesTest, ALongListOnManyWordsFinishes) {
  std::string members;
  for (int i = 0; i < 100000; ++i) members += "0123456789";
  const LikePattern pattern("*[" + members + "]*");
  const std::string word(200, 'e');
  int matched = 0;
  for (int i = 0; i < 2000; ++i) matched += pattern.Matches(word) ? 1 : 0;
  EXPECT_EQ(matched, 0);
  EXPECT_TRUE(pattern.Matches(word + "7"));
}

}  // namespace
}  // namespace quorvel::platform
