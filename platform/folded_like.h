// LIKE of an index made under the letters option "unicode": the pattern
// language of like_pattern.h, judged on the comparison keys of
// unicode_words.h, so that '*ecol*' matches "École" and '?' takes one
// character of the key.
#ifndef QUORVEL_PLATFORM_FOLDED_LIKE_H_
#define QUORVEL_PLATFORM_FOLDED_LIKE_H_

#include <string>
#include <string_view>

#include "platform/like_pattern.h"

namespace quorvel::platform {

class FoldedLikePattern final {
 public:
  // Compiles the key of `pattern` (its pattern characters are no letters,
  // so they keep their meaning).
  explicit FoldedLikePattern(std::string_view pattern);

  // True when the key of `text` matches the key of the pattern.
  bool Matches(std::string_view text) const;

  const LikePattern& folded() const { return pattern_; }

 private:
  LikePattern pattern_;
};

// True when the key of `text` equals the key of `literal`.
bool EqualsFolded(std::string_view text, std::string_view literal);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_FOLDED_LIKE_H_
