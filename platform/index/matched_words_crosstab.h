// What the ways of reading the crosstab on numbers share: the matching words
// judged beforehand, the current row, and the marks of UseMarks. Each way
// is a class of its own: platform/index/fetched_crosstab.h (the pairs of
// the matching words fetched by word) and platform/index/walked_crosstab.h
// (the documents walked in `bestand` order).
#ifndef QUORVEL_PLATFORM_INDEX_MATCHED_WORDS_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_MATCHED_WORDS_CROSSTAB_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// A word of the index that meets the criteria.
struct MatchedWord {
  std::int64_t number;
  std::int64_t uses;  // its pairs, as counted
  std::string form;
};
// In ascending order of number.
using MatchedWords = std::vector<MatchedWord>;

// A table by word or document number holds this many numbers at most.
inline constexpr std::int64_t kMaxWalkTable = std::int64_t{1} << 24;

// The distinct values of one document's matching words, each in the form of
// its first pair, in the order NOCASE gives.
void DistinctWords(std::vector<std::pair<std::int64_t, const std::string*>>* forms,
                   std::vector<std::string>* values);

// Each row holds its document's matching words and no more rows than the
// way of reading needs are in memory.
class MatchedWordsCrosstab : public Crosstab {
 public:
  bool AtEnd() const override { return at_end_; }
  Status MoveNext() override;
  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

  // Each matching word is marked once; a row then ORs the marks of its
  // pairs' words.
  bool UseMarks(const MarkValue& mark, std::size_t blocks) override;
  const ValueMarks& RowMarks() const override { return row_marks_; }

 protected:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  MatchedWordsCrosstab(std::shared_ptr<engine::Connection> connection, MatchedWords matched)
      : connection_(std::move(connection)), matched_(std::move(matched)) {}

  // Reads the next row into heading_ and values_ (or row_marks_ when
  // marking_), or sets at_end_.
  virtual Status Next() = 0;
  // True when every pair read is looked up by its word number, so that a
  // table of the slots by number pays.
  virtual bool LooksUpEveryPair() const = 0;
  // Called once UseMarks has marked every matching word.
  virtual void MarksReady() {}

  // The position of matching word `word` in matched_ (the slot of its marks
  // in mark_table_), or kNoSlot.
  std::size_t SlotOf(std::int64_t word) const;
  // True when every matching word has the same marks: a row's marks are
  // then known once it has one matching pair.
  bool Uniform() const;
  // ORs the marks of `slot` into the row's; true when the row now holds
  // every mark it can get.
  bool AddMarks(std::size_t slot);

  std::shared_ptr<engine::Connection> connection_;
  MatchedWords matched_;
  bool at_end_ = false;
  std::string heading_;
  std::vector<std::string> values_;
  std::vector<std::pair<std::int64_t, const std::string*>> forms_;  // (pair, form) of a row

  // Marking (UseMarks).
  bool marking_ = false;
  std::size_t blocks_ = 0;
  std::vector<std::uint64_t> mark_table_;    // blocks_ per matching word
  std::vector<std::size_t> slot_by_number_;  // word number -> slot, when dense
  ValueMarks reachable_;                     // OR of every matching word's marks
  ValueMarks row_marks_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_MATCHED_WORDS_CROSSTAB_H_
