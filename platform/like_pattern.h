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
// Matching costs at most (text length x pattern length) steps, whatever the
// number of '*': there is no exponential backtracking.
#ifndef QUORVEL_PLATFORM_LIKE_PATTERN_H_
#define QUORVEL_PLATFORM_LIKE_PATTERN_H_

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
  struct Token {
    Kind kind;
    bool negated = false;   // kSet: [!list]
    char32_t literal = 0;   // kLiteral: the character, ASCII letters lower-cased
    std::uint32_t first_range = 0;  // kSet: ranges_[first_range, first_range + range_count)
    std::uint32_t range_count = 0;
  };

  // Patterns made of plain characters with at most a '*' at either end (the
  // searches' '*term*' among them) are matched as a case-blind byte search.
  enum class Shape : std::uint8_t { kGeneral, kExact, kPrefix, kSuffix, kContains };

  // Compiles a pattern of plain characters with at most a run of '*' at
  // either end into shape_ and literal_ alone; false (nothing set) for any
  // other pattern.
  bool CompilePlain(std::string_view pattern);
  bool TokenMatches(const Token& token, char32_t c) const;
  bool MatchesGeneral(std::string_view text) const;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
  Shape shape_ = Shape::kGeneral;
  std::string literal_;  // the plain characters as UTF-8, A-Z lower-cased
};

// True when `text` matches `pattern` (see above). Pure.
bool LikeMatches(std::string_view text, std::string_view pattern);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_LIKE_PATTERN_H_
