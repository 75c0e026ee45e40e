#include "platform/folded_like.h"

#include "platform/unicode_words.h"

namespace quorvel::platform {
FoldedLikePattern::FoldedLikePattern(std::string_view pattern)
    : pattern_(FoldWordKey(pattern)) {}

bool FoldedLikePattern::Matches(std::string_view text) const {
  // LikePattern folds A to Z itself: the key of an ASCII text says no more.
  if (IsAsciiText(text)) return pattern_.Matches(text);
  return pattern_.Matches(FoldWordKey(text));
}

bool EqualsFolded(std::string_view text, std::string_view literal) {
  return FoldWordKey(text) == FoldWordKey(literal);
}

}  // namespace quorvel::platform
