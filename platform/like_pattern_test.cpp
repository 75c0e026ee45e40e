#include "platform/like_pattern.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvel::platform
