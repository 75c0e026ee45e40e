/*
 * Turns the words that matched a search into marks, so that a crosstab row can be gathered as bits
 * instead of strings. UseMarks computes the marks of each matched word once and the union they can
 * reach; after that a pair costs a SlotOf lookup and an AddMarks, which also tells when the row
 * can gain nothing more. Until UseMarks is called, rows carry their values as text.
 */
#include "platform/index/matched_words_crosstab.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/engine/grouping_crosstab.h"

namespace quorvel::platform {

// Sorts *forms in place by word, then by pair number, so that of forms that compare equal the one
// with the lowest number is kept. If "Huis" of pair 7 and "huis" of pair 3 compare equal, "huis"
// stays.
void DistinctWords(std::vector<std::pair<std::int64_t, const std::string*>>* forms,
                   std::vector<std::string>* values) {
  values->clear();
  std::sort(forms->begin(), forms->end(), [](const auto& a, const auto& b) {
    const int c = engine::CompareAs(true, *a.second, *b.second);
    return c < 0 || (c == 0 && a.first < b.first);
  });
  const std::string* previous = nullptr;
  for (const auto& [pair, form] : *forms) {
    if (previous != nullptr && engine::CompareAs(true, *previous, *form) == 0) continue;
    values->push_back(*form);
    previous = form;
  }
}

Status MatchedWordsCrosstab::MoveNext() {
  const Status status = engine::CheckCrosstabMove(*connection_, at_end_);
  if (!status.ok()) return status;
  return Next();
}

bool MatchedWordsCrosstab::UseMarks(const MarkValue& mark, std::size_t blocks) {
  blocks_ = blocks;
  // The last word has the highest number because matched_ is in number order, which SlotOf's
  // binary search needs too. Numbers 2 and 5 give a table of six entries, with slots 0 and 1 at
  // places 2 and 5 and kNoSlot elsewhere.
  const std::int64_t highest = matched_.empty() ? -1 : matched_.back().number;
  // A table by number pays when every pair is looked up (the walk); the
  // pairs fetched know their word's slot.
  slot_by_number_.assign(LooksUpEveryPair() && highest >= 0 && highest < kMaxWalkTable
                             ? static_cast<std::size_t>(highest) + 1
                             : 0,
                         kNoSlot);
  // One flat table, `blocks` entries per slot: with 3 blocks, slot 2 has entries 6 to 8.
  mark_table_.assign(matched_.size() * blocks, 0);
  reachable_.assign(blocks, 0);
  ValueMarks marks;
  for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
    marks.assign(blocks, 0);
    mark(matched_[slot].form, &marks);
    for (std::size_t b = 0; b < blocks; ++b) {
      mark_table_[slot * blocks + b] = marks[b];
      reachable_[b] |= marks[b];
    }
    const std::int64_t word = matched_[slot].number;
    if (word >= 0 && static_cast<std::size_t>(word) < slot_by_number_.size()) {
      slot_by_number_[static_cast<std::size_t>(word)] = slot;
    }
  }
  // The current row was read with its values.
  row_marks_.assign(blocks, 0);
  // Their marks are taken before the values are cleared, so switching in the middle of a crosstab
  // keeps what this row holds.
  for (const std::string& value : values_) {
    marks.assign(blocks, 0);
    mark(value, &marks);
    for (std::size_t b = 0; b < blocks; ++b) row_marks_[b] |= marks[b];
  }
  values_.clear();
  marking_ = true;
  MarksReady();
  return true;
}

std::size_t MatchedWordsCrosstab::SlotOf(std::int64_t word) const {
  if (word >= 0 && static_cast<std::size_t>(word) < slot_by_number_.size()) {
    return slot_by_number_[static_cast<std::size_t>(word)];
  }
  const auto found =
      std::lower_bound(matched_.begin(), matched_.end(), word,
                       [](const MatchedWord& a, std::int64_t number) { return a.number < number; });
  return found != matched_.end() && found->number == word
             ? static_cast<std::size_t>(found - matched_.begin())
             : kNoSlot;
}

// True when each matched word alone gives all reachable marks, so one pair completes a row. Words
// with marks 01 and 10 reach 11, so they are not uniform; no words at all are.
bool MatchedWordsCrosstab::Uniform() const {
  for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
    for (std::size_t b = 0; b < blocks_; ++b) {
      if (mark_table_[slot * blocks_ + b] != reachable_[b]) return false;
    }
  }
  return true;
}

// REQUIRES: a slot of matched_, not kNoSlot, which would index far outside the table.
bool MatchedWordsCrosstab::AddMarks(std::size_t slot) {
  bool whole = true;
  for (std::size_t b = 0; b < blocks_; ++b) {
    row_marks_[b] |= mark_table_[slot * blocks_ + b];
    // No early exit on an incomplete block: the later blocks must still receive their marks. With
    // 11 reachable, a row at 01 becomes whole by adding 10.
    whole = whole && row_marks_[b] == reachable_[b];
  }
  return whole;
}

}  // namespace quorvel::platform
