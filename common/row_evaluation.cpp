/*
 * Judges rows by collecting which search words' probes occur in the row's values and turning those
 * hits into a verdict. RowQualifies compares the values directly, while RowEvaluator keeps the
 * hits of each value as a bit set, remembers them by value and ORs them per row. Both routes end
 * in ApplyHits, the one place here that writes SearchState. CheckWords runs before it on each
 * route, so a failure leaves state and verdict untouched.
 */
#include "common/row_evaluation.h"

#include <algorithm>
#include <cassert>

#include "platform/ascii_text.h"

namespace quorvel {
std::string_view Probe(std::string_view word) {
  assert(!word.empty());
  return word.substr(1);
}

// Tries each start in turn. An empty `part` matches at start 0, even in an empty text, so a
// one-character search word hits every value.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t start = 0; start + part.size() <= text.size(); ++start) {
    size_t k = 0;
    while (k < part.size() && platform::FoldCase(text[start + k]) == platform::FoldCase(part[k]))
      ++k;
    if (k == part.size()) return true;
  }
  return false;
}

namespace {

platform::Status CheckWords(const std::vector<std::string>& SearchWords) {
  for (const std::string& word : SearchWords) {
    if (word.empty()) {
      return platform::Status::Failure(
          platform::kInvalidProcedureCall,
          "Invalid procedure call or argument: an empty search word cannot be tested "
          "(two spaces in a row, or nothing to search for)");
    }
  }
  return platform::Status();
}

// Steps 10 and 11 for a row whose hits are known: `hit(w)` tells whether a
// value of the row contains the probe of search word w.
template <typename Hit>
void ApplyHits(const std::vector<std::string>& SearchWords, Hit hit, SearchState* state,
               bool* qualifies) {
  // WordFound starts afresh for each row, but AndMode keeps what the previous row left until a hit
  // below changes it.
  state->WordFound.assign(SearchWords.size(), false);
  // The order of the words matters, as each hit overwrites AndMode. With {"+cat", "house"}, a row
  // holding only "cat" ends with AndMode true and "house" not found, so it is rejected; if it also
  // holds "house", the second hit clears AndMode and the row qualifies.
  for (size_t w = 0; w < SearchWords.size(); ++w) {
    if (!hit(w)) continue;
    switch (SearchWords[w].front()) {
      case '+':
        state->WordFound[w] = true;
        state->AndMode = true;
        break;
      case '-':
        state->WordFound[w] = false;
        state->AndMode = true;
        break;
      default:
        state->WordFound[w] = true;
        state->AndMode = false;
        break;
    }
  }
  *qualifies = !state->AndMode || std::all_of(state->WordFound.begin(), state->WordFound.end(),
                                              [](bool found) { return found; });
}

}  // namespace

platform::Status RowQualifies(const std::vector<std::string>& SearchWords,
                              const std::vector<std::string>& row_values, SearchState* state,
                              bool* qualifies) {
  platform::Status status = CheckWords(SearchWords);
  if (!status.ok()) return status;
  ApplyHits(
      SearchWords,
      [&](size_t w) {
        const std::string_view probe = Probe(SearchWords[w]);
        return std::any_of(row_values.begin(), row_values.end(),
                           [probe](const std::string& value) {
                             return ContainsIgnoringCase(value, probe);
                           });
      },
      state, qualifies);
  return status;
}

// Keeps a reference to SearchWords, so the caller's vector must outlive the evaluator and stay
// unchanged: the block count and probe keys are worked out once, here. The count rounds up: 64
// words take one block, 65 take two.
RowEvaluator::RowEvaluator(const std::vector<std::string>& SearchWords,
                           platform::LetterRule letters)
    : words_(SearchWords),
      letters_(letters),
      blocks_((SearchWords.size() + 63) / 64),
      row_(blocks_) {
  if (letters_ != platform::LetterRule::kUnicode) return;
  for (const std::string& word : words_) {
    probe_keys_.push_back(platform::FoldWordKey(platform::AfterFirstCharacter(word)));
  }
}

bool RowEvaluator::WordsTestable() const { return CheckWords(words_).ok(); }

// Only sets bits and never clears them, and bypasses the remembered hits.
void RowEvaluator::Mark(const std::string& value, Hits* hits) const {
  if (letters_ == platform::LetterRule::kUnicode) {
    const std::string key = platform::FoldWordKey(value);
    for (size_t w = 0; w < words_.size(); ++w) {
      if (key.find(probe_keys_[w]) != std::string::npos) {
        (*hits)[w / 64] |= std::uint64_t{1} << (w % 64);
      }
    }
    return;
  }
  for (size_t w = 0; w < words_.size(); ++w) {
    if (ContainsIgnoringCase(value, Probe(words_[w]))) {
      (*hits)[w / 64] |= std::uint64_t{1} << (w % 64);
    }
  }
}

// The returned reference stays valid while later values are added, since an unordered_map does not
// move its elements when it rehashes.
const RowEvaluator::Hits& RowEvaluator::HitsOf(const std::string& value) {
  const auto known = known_.find(value);
  if (known != known_.end()) return known->second;
  Hits hits(blocks_, 0);
  Mark(value, &hits);
  return known_.emplace(value, std::move(hits)).first->second;
}

platform::Status RowEvaluator::QualifiesByHits(const Hits& row_hits, SearchState* state,
                                               bool* qualifies) {
  platform::Status status = CheckWords(words_);
  if (!status.ok()) return status;
  // Word 70, for example, is read from bit 6 of block 1.
  ApplyHits(
      words_, [&row_hits](size_t w) { return (row_hits[w / 64] >> (w % 64) & 1) != 0; }, state,
      qualifies);
  return status;
}

platform::Status RowEvaluator::Qualifies(const std::vector<std::string>& row_values,
                                         SearchState* state, bool* qualifies) {
  platform::Status status = CheckWords(words_);
  if (!status.ok()) return status;
  // row_ is reused between calls; without this reset, hits of the previous row would count for
  // this one.
  std::fill(row_.begin(), row_.end(), 0);
  for (const std::string& value : row_values) {
    const Hits& hits = HitsOf(value);
    for (size_t b = 0; b < blocks_; ++b) row_[b] |= hits[b];
  }
  ApplyHits(
      words_, [this](size_t w) { return (row_[w / 64] >> (w % 64) & 1) != 0; }, state, qualifies);
  return status;
}

}  // namespace quorvel
