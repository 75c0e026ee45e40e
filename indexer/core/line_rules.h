// What a run does with one line of a document: a line that names another
// site is a link line (its link is kept, its words are not); every other
// line is cut into words of the letters a to z.
//
// All tests are on bytes with exact letter case, as the lines are read: a
// document's code page does not matter, because only a to z (either case)
// form words.
//
// A line longer than LineReader::kMaxPieceBytes comes from the reader in
// pieces (line_reader.h), and each piece is judged by these rules as a line
// of its own: a piece that holds "http" and not the own address is a link
// line, whose link runs from its first "http://" to the end of the piece,
// and every other piece is cut into words. The reader cuts only after a
// non-letter, so "http" itself and every word stay in one piece; the own
// address or "http://" may be cut (then the pieces are judged by what each
// holds). Lines within that bound, every line of an ordinary document, are
// judged whole.
#ifndef QUORVEL_INDEXER_CORE_LINE_RULES_H_
#define QUORVEL_INDEXER_CORE_LINE_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/schema.h"
#include "platform/ascii_text.h"

namespace quorvel {

// True when `line` contains the own site's address `http` (exact case). An
// empty address is contained in every line, so then no line is a link line.
bool IsOwnWebsite(std::string_view line, std::string_view http);

// True when `line` contains "http" (exact case) and is not own.
bool IsLinkLine(std::string_view line, std::string_view http);

// The line from its first "http://" (exact case) to its end, without the last
// two characters when it holds `"` followed by `>` anywhere; "" when the line
// has no "http://".
std::string ExtractHttpLink(std::string_view line);

// Calls on_word(std::string_view) for every maximal run of the letters a to z
// (either case) in `line`, from left to right, as written, that is no longer
// than schema::kMaxWordLength; a longer run is passed over, and the words
// around it are cut as usual. Every other byte separates words. The views
// point into `line`.
template <typename OnWord>
void CutWords(std::string_view line, OnWord&& on_word) {
  std::size_t start = 0;
  const std::size_t size = line.size();
  while (start < size) {
    while (start < size && !platform::IsAsciiLetter(line[start])) ++start;
    std::size_t end = start;
    while (end < size && platform::IsAsciiLetter(line[end])) ++end;
    if (end > start && end - start <= schema::kMaxWordLength) {
      on_word(line.substr(start, end - start));
    }
    start = end;
  }
}

// True when the index stores `word`, one that CutWords gave: shorter words
// than schema::kMinWordLength are cut like any other but never stored.
constexpr bool IsStorableWord(std::string_view word) {
  return word.size() >= schema::kMinWordLength;
}

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_LINE_RULES_H_
