// The one walk over a document's lines that both ways of reading a run use:
// the writer's own reading and the workers that read ahead of it. A line
// that names a link (IsLinkLine) gives its link and no words; every other
// line is cut into words by the run's letters rule (CutLineWords), of which
// only those the index stores (IsStorableWord) are handed on.
#ifndef QUORVEL_INDEXER_CORE_DOCUMENT_LINES_H_
#define QUORVEL_INDEXER_CORE_DOCUMENT_LINES_H_

#include <string>
#include <string_view>

#include "indexer/core/line_reader.h"
#include "indexer/core/line_rules.h"
#include "indexer/core/run_words.h"
#include "platform/unicode_words.h"

namespace quorvel {

// Reads `reader` to its end: for each link line calls on_link(line), for
// each storable word of the other lines on_word(word), as written, and after
// every line on_line_end(). Each returns false to stop the walk, after which
// nothing more is called and no line more is read. Returns false when a call
// stopped it; the reader's status() tells whether the lines were read to the
// end.
template <typename OnLink, typename OnWord, typename OnLineEnd>
bool WalkDocumentLines(LineReader& reader, std::string_view http, platform::LetterRule letters,
                       OnLink&& on_link, OnWord&& on_word, OnLineEnd&& on_line_end) {
  bool stopped = false;
  std::string_view line;
  std::string text;  // a line converted to UTF-8
  while (!stopped && reader.Next(&line)) {
    if (IsLinkLine(line, http)) {
      stopped = !on_link(line);
    } else {
      CutLineWords(letters, line, &text, [&](std::string_view word) {
        if (!stopped && IsStorableWord(word)) stopped = !on_word(word);
      });
    }
    if (!stopped) stopped = !on_line_end();
  }
  return !stopped;
}

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_DOCUMENT_LINES_H_
