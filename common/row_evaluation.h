// The evaluation of one crosstab row of a search: whether the row's document
// is listed on the result page.
//
// AndMode is decided by the last search word, in SearchWords order, that had
// a hit in the row, and it carries over to the next row and the next search:
// a row in which no word has a hit is judged by the AndMode the previous row
// left. The caller owns the state for as long as that memory must last (the
// desktop program for its whole life, the web search for one request).
#ifndef QUORVEL_COMMON_ROW_EVALUATION_H_
#define QUORVEL_COMMON_ROW_EVALUATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel {

struct SearchState {
  // False when the program starts; changed only by hits.
  bool AndMode = false;
  // One entry per search word, for the row evaluated last.
  std::vector<bool> WordFound;
};

// The probe of a word: the word without its first character, for every word
// ("house" -> "ouse", "+cat" -> "cat", "a" -> "").
// REQUIRES: !word.empty().
std::string_view Probe(std::string_view word);

// True when `text` contains `part`, comparing letters without regard to
// case; every text contains "".
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// Evaluates a row whose non-null word fields are `row_values` against
// `SearchWords` and stores in *qualifies whether it is listed. For each word
// the first value that contains its probe (without regard to case) is a hit:
// "+" marks the word found and sets AndMode, "-" marks it not found and sets
// AndMode, a word without an operator marks it found and clears AndMode. The
// row qualifies when AndMode is false or every word is found.
//
// Fails with kInvalidProcedureCall when a search word is empty (its probe cannot
// be formed); *state and *qualifies are then unchanged.
platform::Status RowQualifies(const std::vector<std::string>& SearchWords,
                              const std::vector<std::string>& row_values, SearchState* state,
                              bool* qualifies);

// RowQualifies for every row of one search, with the same results, at a
// cost that does not multiply the search words by the rows' values: which
// search words' probes a value contains is worked out once per distinct
// value, so the rows of a search cost (search words x distinct values) +
// the values of all rows + (search words x rows).
class RowEvaluator final {
 public:
  // Under LetterRule::kUnicode a probe is the word without its first
  // character (not byte), and it is contained when the key of the value
  // holds its key (platform/unicode_words.h).
  explicit RowEvaluator(const std::vector<std::string>& SearchWords,
                        platform::LetterRule letters = platform::LetterRule::kAsciiLetters);

  // As RowQualifies(SearchWords, row_values, state, qualifies).
  platform::Status Qualifies(const std::vector<std::string>& row_values, SearchState* state,
                             bool* qualifies);

  // Bit w of block w / 64: the probe of search word w is contained.
  using Hits = std::vector<std::uint64_t>;
  std::size_t Blocks() const { return blocks_; }
  // False when a search word is empty: Qualifies then fails.
  bool WordsTestable() const;
  // Sets in *hits (Blocks() blocks, zeroed) the search words whose probes
  // `value` contains. REQUIRES: WordsTestable().
  void Mark(const std::string& value, Hits* hits) const;
  // As Qualifies for a row whose values' Mark results OR to `row_hits`:
  // a row's verdict depends only on which search words have a hit in it.
  platform::Status QualifiesByHits(const Hits& row_hits, SearchState* state, bool* qualifies);

 private:
  const Hits& HitsOf(const std::string& value);

  const std::vector<std::string>& words_;
  platform::LetterRule letters_;
  std::vector<std::string> probe_keys_;  // under kUnicode: the key of each word's probe
  std::size_t blocks_;
  std::unordered_map<std::string, Hits> known_;  // value -> its hits
  Hits row_;
};

}  // namespace quorvel

#endif  // QUORVEL_COMMON_ROW_EVALUATION_H_
