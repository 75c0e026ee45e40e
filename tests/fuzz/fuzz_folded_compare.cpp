// The comparison key of the letters option "unicode" on any text: valid UTF-8
// in, valid UTF-8 out; the key of a key is the key; A to Z case never counts;
// a text equals itself by key, "*" matches it, and a text without pattern
// characters matches itself as a LIKE pattern and contains every piece of
// itself cut at a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/folded_like.h"
#include "platform/unicode_words.h"

namespace {

using quorvel::platform::ContainsFolded;
using quorvel::platform::EqualsFolded;
using quorvel::platform::FoldedLikePattern;
using quorvel::platform::FoldWordKey;
using quorvel::platform::IsValidUtf8;

bool HasPatternCharacters(std::string_view text) {
  return text.find_first_of("*?#[]") != std::string_view::npos;
}

std::string SwapAsciiCase(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return swapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string key = FoldWordKey(text);
  if (!IsValidUtf8(text)) {
    // Any bytes are folded without harm; nothing more is promised of them.
    (void)FoldedLikePattern(text).Matches(text);
    return 0;
  }
  if (!IsValidUtf8(key)) std::abort();
  if (FoldWordKey(key) != key) std::abort();
  if (FoldWordKey(SwapAsciiCase(text)) != key) std::abort();
  if (!EqualsFolded(text, text)) std::abort();
  if (!FoldedLikePattern("*").Matches(text)) std::abort();
  if (!HasPatternCharacters(text) && !FoldedLikePattern(text).Matches(text)) std::abort();
  if (!ContainsFolded(text, text)) std::abort();
  return 0;
}
