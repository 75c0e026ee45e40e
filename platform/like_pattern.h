// The pattern language of LIKE in the index database, as the programs'
// queries and search criteria are written for it:
//
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   #        exactly one digit 0-9
//   [list]   one character of the list; a-z inside the list is a range
//   [!list]  one character that is not in the list
//   []       the empty text (matches nothing, consumes nothing)
//
// Letters compare without regard to case (A-Z and a-z only, as the text
// columns compare). % and _ are ordinary characters. A '[' without a closing
// ']' stands for itself. Text and pattern are UTF-8; a character is a code
// point, and a byte that is not valid UTF-8 counts as one character.
//
// A list is compiled into a table of the characters U+0000 to U+00FF (every
// letter of a word among them), so judging a character takes one step
// however many members the list has; characters above are looked up among
// the list's ranges above U+00FF, merged and in order. Matching costs at most
// about (text length)^2 steps, whatever the pattern: there is no exponential
// backtracking, and a pattern that needs more characters than a text has
// fails on it at once.
#ifndef QUORVEL_PLATFORM_LIKE_PATTERN_H_
#define QUORVEL_PLATFORM_LIKE_PATTERN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// A pattern compiled once and matched against many texts (the database
// compiles each query's pattern once, not once per row).
class LikePattern final {
 public:
  explicit LikePattern(std::string_view pattern);

  // True when the whole of `text` matches the whole pattern.
  bool Matches(std::string_view text) const;

  // True for a pattern of plain characters with at most a '*' at either end
  // (the searches' '*term*' among them): a text matches exactly when, its A
  // to Z folded to a to z, it equals *literal, with any text before it when
  // *any_before and any text after it when *any_after. *literal (valid
  // while the pattern lives) has A to Z folded already. False for any other
  // pattern, and the outputs are left alone.
  bool Plain(std::string_view* literal, bool* any_before, bool* any_after) const;

 private:
  enum class Kind : std::uint8_t { kStar, kAnyOne, kDigit, kLiteral, kSet };
  struct Range {
    char32_t low;
    char32_t high;
  };
  // A list: one bit per character below U+0100 (a letter's bit set when
  // either of its cases is in the list), and for the characters above
  // (stray bytes of text that is not UTF-8 among them) the list's ranges
  // there, disjoint and in ascending order; `negated` for [!list].
  struct CharSet {
    std::array<std::uint64_t, 4> low{};
    bool negated = false;
    std::uint32_t first_range = 0;  // ranges_[first_range, first_range + range_count)
    std::uint32_t range_count = 0;
  };
  struct Token {
    Kind kind;
    char32_t literal = 0;  // kLiteral: the character, ASCII letters lower-cased
    std::uint32_t set = 0;  // kSet: sets_[set]
  };

  // Patterns made of plain characters with at most a '*' at either end (the
  // searches' '*term*' among them) are matched as a case-blind byte search.
  enum class Shape : std::uint8_t { kGeneral, kExact, kPrefix, kSuffix, kContains };

  // Compiles a pattern of plain characters with at most a run of '*' at
  // either end into shape_ and literal_ alone; false (nothing set) for any
  // other pattern.
  bool CompilePlain(std::string_view pattern);
  // Compiles the members of a list (without its brackets and '!') into
  // sets_ and ranges_; returns its place in sets_.
  std::uint32_t CompileSet(std::string_view members, bool negated);
  bool InSet(const CharSet& set, char32_t c) const;
  bool TokenMatches(const Token& token, char32_t c) const;
  bool MatchesGeneral(std::string_view text) const;

  std::vector<Token> tokens_;
  std::vector<CharSet> sets_;
  std::vector<Range> ranges_;
  std::size_t consumed_ = 0;  // tokens but '*': each takes one character
  Shape shape_ = Shape::kGeneral;
  std::string literal_;  // the plain characters as UTF-8, A-Z lower-cased
};

// True when `text` matches `pattern` (see above). Pure.
bool LikeMatches(std::string_view text, std::string_view pattern);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_LIKE_PATTERN_H_
