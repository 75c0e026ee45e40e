// The words a test expects of a text scanned by itself: its maximal runs of
// letters, in order. Tests of the cutters that receive a text in pieces hold
// the words they give against these.
#ifndef QUORVEL_INDEXER_CORE_TESTING_LETTER_RUNS_H_
#define QUORVEL_INDEXER_CORE_TESTING_LETTER_RUNS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace quorvel::testing {

inline std::vector<std::string> LetterRuns(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (platform::IsAsciiLetter(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_CORE_TESTING_LETTER_RUNS_H_
