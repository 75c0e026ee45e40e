// The search words of a search text: how a text is cut into words and the
// two orders the programs keep them in.
//
// A search word's first character is its operator: "+" makes it a must-word,
// "-" a not-word; any other first character means no operator. Words are
// taken as typed: no case folding, no character translation.
#ifndef QUORVEL_COMMON_SEARCH_WORDS_H_
#define QUORVEL_COMMON_SEARCH_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quorvel {

// The most words one search holds, empty words included. Every word is one
// more condition over every word of the index and one more column to judge in
// every result row, so a request must not be able to ask for thousands of
// them; a person types a handful, and the form's text box shows about ten.
inline constexpr std::size_t kMaxSearchWords = 64;

// The words SplitSearchText would cut `text` into, counted without cutting
// (a text of any size costs no memory).
std::size_t CountSearchWords(std::string_view text);

// "The search holds too many words (at most 64)": the plain message of
// kExpressionTooComplex. It names nothing but the limit, so it may be shown
// to any visitor.
std::string TooManySearchWordsText();

// Fails with kExpressionTooComplex and TooManySearchWordsText() when `text`
// holds more than kMaxSearchWords words.
platform::Status CheckSearchWordCount(std::string_view text);

// The longest search word, in bytes, operator included. Every word is a
// pattern judged against every word of the index; an indexed word has at most
// 255 letters, so a longer search word finds something only through
// wildcards and lists, and a person never types one of this size.
inline constexpr std::size_t kMaxSearchWordBytes = 1024;

// "A search word is too long (at most 1024 bytes)": the plain message of
// kSearchWordTooLong, which may be shown to any visitor.
std::string SearchWordTooLongText();

// Fails with kSearchWordTooLong and SearchWordTooLongText() when a word that
// SplitSearchText would cut from `text` is longer than kMaxSearchWordBytes;
// counted without cutting.
platform::Status CheckSearchWordLength(std::string_view text);

// The order in which a search keeps its words.
enum class WordOrder {
  kDesktop,  // DesktopWordLess order (the desktop's sorted list box)
  kTyped,    // as typed (the web search's unsorted list box)
};

// Removes the leading and trailing space characters of `text` (only " ";
// tabs and other white space stay), then cuts the rest at every space: two
// spaces in a row give an empty word between them, a text without spaces is
// one word, and a text of spaces only (or "") is one empty word.
std::vector<std::string> SplitSearchText(std::string_view text);

// True when `a` sorts before `b` in the desktop order: ascending, without
// regard to case, a hyphen carries no weight ("-dog" sorts where "dog"
// would), signs and other punctuation sort before digits and digits before
// letters, bytes of 0x80 and above after the letters, and a word that is a
// prefix of another sorts first (so the empty word comes first of all). The
// order depends on nothing but the two texts (no locale).
//
// Words that compare equal ("Cat" and "CAT", "dog" and "-dog") are neither
// before the other; OrderSearchWords keeps them in typed order.
bool DesktopWordLess(std::string_view a, std::string_view b);

// Returns `words` in `order`. Duplicates stay, each as its own entry; in the
// desktop order words that compare equal keep their typed order.
std::vector<std::string> OrderSearchWords(std::vector<std::string> words, WordOrder order);

// The criteria term of a word: the word without its operator ("+cat" ->
// "cat", "house" -> "house").
std::string_view CriteriaTerm(std::string_view word);

// True when the word starts with "+" or "-".
bool HasOperator(std::string_view word);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_SEARCH_WORDS_H_
