// Criteria that only test the word against literals, joined by OR, as the
// searches write them ("( woord LIKE '*term*') OR ( woord = 'term')"): each
// word is tested by one call that tries every literal, with the results the
// engine gives (LIKE as the connection's own, = as the column's NOCASE),
// instead of one call and more expression code per literal. A test that
// stands in the criteria more than once is kept once: a search may name
// the same word as often as its limit allows.
//
// Pure: no connection, no file.
#ifndef QUORVEL_PLATFORM_INDEX_WORD_CRITERIA_H_
#define QUORVEL_PLATFORM_INDEX_WORD_CRITERIA_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/folded_like.h"
#include "platform/index/word_copy_format.h"
#include "platform/like_pattern.h"
#include "platform/sql_translate.h"
#include "platform/unicode_words.h"

namespace quorvel::platform {

class WordCriteria final {
 public:
  // Under LetterRule::kUnicode words and literals compare by their keys
  // (platform/folded_like.h) instead.
  explicit WordCriteria(LetterRule letters = LetterRule::kAsciiLetters) : letters_(letters) {}

  // False when `criteria` is of any other shape: the engine judges it.
  // REQUIRES: called once.
  bool Parse(std::string_view criteria);

  // `text` false: the word is stored as a blob, which equals no text.
  bool Matches(std::string_view word, bool text) const;

  // The words of `piece` (each a text) that Matches, in their order, each
  // once.
  void Find(const WordCopyPiece& piece, std::vector<WordCopyPiece::Hit>* hits) const;

 private:
  bool IsPunct(std::string_view text) const;
  // test (OR test)*
  bool Alternatives();
  // ( alternatives ) | woord LIKE 'pattern' | woord = 'literal'
  bool Alternative();

  LetterRule letters_;
  std::vector<FoldedLikePattern> folded_patterns_;  // under kUnicode, instead of patterns_
  std::vector<const SqlToken*> tokens_;  // while parsing: the tokens but spaces
  std::size_t next_ = 0;
  std::vector<LikePattern> patterns_;
  std::vector<std::string> equal_;
  std::unordered_set<std::string> pattern_texts_;  // of patterns_
  std::unordered_set<std::string> equal_texts_;    // of equal_, folded
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_WORD_CRITERIA_H_
