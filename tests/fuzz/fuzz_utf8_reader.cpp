// The reading of a document line under the letters option "unicode": any
// bytes become valid UTF-8 (as they are when they already are, less a
// byte-order mark), and the words cut from it are valid UTF-8 of three to
// 255 characters (or a short Han or kana word), in NFC; cutting two texts
// joined by a blank gives the words of each, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode_words.h"

namespace {

using quorvel::platform::CharacterCount;
using quorvel::platform::CutUnicodeWords;
using quorvel::platform::DocumentTextUtf8;
using quorvel::platform::IsValidUtf8;

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  CutUnicodeWords(text, [&](std::string_view word) {
    if (word.empty() || !IsValidUtf8(word) || CharacterCount(word) > 255) std::abort();
    words.emplace_back(word);
  });
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string buffer;
  const std::string_view text = DocumentTextUtf8(input, &buffer);
  if (!IsValidUtf8(text)) std::abort();
  if (IsValidUtf8(input) && input.substr(0, 3) != "\xEF\xBB\xBF" && text != input) std::abort();

  const std::vector<std::string> whole = Words(text);
  // A blank separates words: the halves at any blank cut alike.
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    std::vector<std::string> halves = Words(text.substr(0, blank));
    const std::vector<std::string> after = Words(text.substr(blank + 1));
    halves.insert(halves.end(), after.begin(), after.end());
    if (halves != whole) std::abort();
  }
  // Cutting the raw bytes never fails either (a run reads them so only
  // through DocumentTextUtf8, but the cutter must not trust that).
  (void)Words(input);
  return 0;
}
