#include "common/search_words.h"

#include <algorithm>
#include <utility>

#include "platform/ascii_text.h"

namespace quorvel {
namespace {

// Weight of one byte in the desktop order; hyphens are skipped before this.
// Signs and punctuation (and control characters) come first in byte order,
// then digits, then letters folded to lower case, then every byte of 0x80
// and above in byte order.
int Weight(unsigned char c) {
  c = static_cast<unsigned char>(platform::FoldCase(static_cast<char>(c)));
  if (c >= 0x80) return 0x300 + c;
  if (platform::IsAsciiLower(static_cast<char>(c))) return 0x200 + c;
  if (platform::IsAsciiDigit(static_cast<char>(c))) return 0x100 + c;
  return c;
}

}  // namespace

std::size_t CountSearchWords(std::string_view text) {
  text = platform::Trim(text, platform::kSpace);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
}

std::string TooManySearchWordsText() {
  return "The search holds too many words (at most " + std::to_string(kMaxSearchWords) + ")";
}

platform::Status CheckSearchWordCount(std::string_view text) {
  if (CountSearchWords(text) <= kMaxSearchWords) return platform::Status();
  return platform::Status::Failure(platform::kExpressionTooComplex, TooManySearchWordsText());
}

std::string SearchWordTooLongText() {
  return "A search word is too long (at most " + std::to_string(kMaxSearchWordBytes) +
         " bytes)";
}

platform::Status CheckSearchWordLength(std::string_view text) {
  // Leading and trailing spaces only end words; a run between two spaces is
  // one word either way.
  std::size_t run = 0;
  for (const char c : text) {
    run = c == ' ' ? 0 : run + 1;
    if (run > kMaxSearchWordBytes) {
      return platform::Status::Failure(platform::kSearchWordTooLong, SearchWordTooLongText());
    }
  }
  return platform::Status();
}

std::vector<std::string> SplitSearchText(std::string_view text) {
  text = platform::Trim(text, platform::kSpace);

  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    const size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      words.emplace_back(text.substr(start));
      return words;
    }
    words.emplace_back(text.substr(start, space - start));
    start = space + 1;
  }
}

bool DesktopWordLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (true) {
    while (i < a.size() && a[i] == '-') ++i;
    while (j < b.size() && b[j] == '-') ++j;
    if (j == b.size()) return false;  // b is used up: a is not before it
    if (i == a.size()) return true;   // a is a proper prefix of b
    const int wa = Weight(static_cast<unsigned char>(a[i]));
    const int wb = Weight(static_cast<unsigned char>(b[j]));
    if (wa != wb) return wa < wb;
    ++i;
    ++j;
  }
}

std::vector<std::string> OrderSearchWords(std::vector<std::string> words, WordOrder order) {
  if (order == WordOrder::kDesktop) {
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) {
                       return DesktopWordLess(a, b);
                     });
  }
  return words;
}

bool HasOperator(std::string_view word) {
  return !word.empty() && (word.front() == '+' || word.front() == '-');
}

std::string_view CriteriaTerm(std::string_view word) {
  return HasOperator(word) ? word.substr(1) : word;
}

}  // namespace quorvel
