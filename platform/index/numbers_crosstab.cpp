#include "platform/index/numbers_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <tuple>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/engine/grouping_crosstab.h"
#include "platform/index/vocabulary_copy.h"
#include "platform/index/word_copy.h"
#include "platform/index/word_criteria.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::BindText;
using engine::CachedStatement;
using engine::ColumnInfo;
using engine::ColumnText;
using engine::ColumnView;
using engine::Connection;
using engine::IndexOnField;
using engine::InSavepoint;
using engine::OwnedStatement;
using engine::TableColumns;
using engine::TableExists;

namespace {

// A word of the vocabulary that meets the criteria.
struct MatchedWord {
  std::int64_t number;
  std::int64_t uses;  // its pairs, as counted
  std::string form;
};
// In ascending order of number.
using MatchedWords = std::vector<MatchedWord>;

// Matching words a search judging on the copy makes room for at once, once
// more than kFewWords match.
constexpr std::size_t kReservedWords = std::size_t{1} << 16;
constexpr std::size_t kFewWords = 1024;

// Fetching the pairs of the matching words by word number and sorting them
// costs a few times what walking the documents in order costs per pair:
// past one pair in kFetchShare the walk is cheaper.
constexpr double kFetchShare = 4.0;
// A fetch holds every matching pair in memory (about 50 bytes each, with the
// table it is sorted into) and the pair count it is weighed against is an
// estimate from a few documents, which a site of unequal documents can put
// far too high: past this many matching pairs the documents are walked,
// whose memory does not grow with the pairs.
constexpr double kMaxFetchPairs = 1 << 20;
// Reading a document's name by its number costs about what reading eight
// names in `bestand` order does: the names of more than one document in
// kNameScanShare are read in order, the wanted kept.
constexpr std::size_t kNameScanShare = 8;
// Reading a pair by word costs a fraction of looking into a document's
// pairs: the walk covers documents by the pairs of at most kMaxCoverWords
// of the most used matching words, as long as their pairs are fewer than
// kCoverShare times the documents.
constexpr std::size_t kMaxCoverWords = 16;
constexpr double kCoverShare = 2.0;
// A fetch finds its documents by number in a table of at most this many
// entries per matching pair.
constexpr std::size_t kDensePlaceShare = 8;
// A walk looks the matched words up in a table of this many numbers at most.
constexpr std::int64_t kMaxWalkTable = std::int64_t{1} << 24;

// The distinct values of one document's matching words, each in the form of
// its first pair, in the order NOCASE gives.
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

// Document number -> a place: in a table by number while that takes no more
// than kDensePlaceShare entries per pair it is made for (documents are
// numbered as they come, so a table holds them without gaps), the other
// numbers hashed.
class DocumentPlaces final {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  DocumentPlaces(std::size_t last, std::size_t pairs) {
    if (last < kDensePlaceShare * pairs + kDensePlaceShare) table_.assign(last + 1, kNone);
  }

  // The place of `number`, which becomes `next` when it has none yet.
  std::size_t Place(std::int64_t number, std::size_t next) {
    if (number >= 0 && static_cast<std::size_t>(number) < table_.size()) {
      std::size_t& place = table_[static_cast<std::size_t>(number)];
      if (place == kNone) place = next;
      return place;
    }
    return hashed_.emplace(number, next).first->second;
  }

  // The place of `number`, or kNone.
  std::size_t Find(std::int64_t number) const {
    if (number >= 0 && static_cast<std::size_t>(number) < table_.size()) {
      return table_[static_cast<std::size_t>(number)];
    }
    const auto found = hashed_.find(number);
    return found == hashed_.end() ? kNone : found->second;
  }

 private:
  std::vector<std::size_t> table_;
  std::unordered_map<std::int64_t, std::size_t> hashed_;
};

// The rows of a search whose matching words are known by number. Either
// the pairs of those words are fetched by word and sorted by document
// (few pairs match), or the documents are walked in `bestand` order, each
// with its pairs (many match); either way a row holds its document's
// matching words and no more rows than the plan needs are in memory.
class NumbersCrosstab final : public Crosstab {
 public:
  NumbersCrosstab(std::shared_ptr<Connection> connection, MatchedWords matched)
      : connection_(std::move(connection)), matched_(std::move(matched)) {}

  // Reads every matching pair through the pairs by word; the rows then
  // come from memory. Past kMaxFetchPairs (the uses it was planned by are
  // an estimate) the documents are walked instead.
  Status StartFetching() {
    bool too_many = false;
    Status status = Fetch(&too_many);
    if (!status.ok()) return status;
    if (too_many) return StartWalking();
    fetching_ = true;
    return NextFetched();
  }

  // Walks the documents in `bestand` order.
  Status StartWalking() {
    const std::string operation = "read the crosstab";
    // Every pair is looked up: by position, when the numbers are dense
    // enough for a table of them.
    const std::int64_t highest = matched_.empty() ? 0 : matched_.back().number;
    if (highest < kMaxWalkTable) {
      by_number_.assign(static_cast<std::size_t>(std::max<std::int64_t>(highest, 0)) + 1, nullptr);
      for (const MatchedWord& word : matched_) {
        if (word.number >= 0) by_number_[static_cast<std::size_t>(word.number)] = &word.form;
      }
    }
    Status status = connection_->PrepareOwned(
        operation, "SELECT number, bestand FROM \"documents\" ORDER BY bestand", &documents_);
    if (status.ok()) {
      status = connection_->PrepareOwned(
          operation, "SELECT word, pair FROM \"pairs\" WHERE pair" QUORVEL_PAIRS_OF("?1"),
          &pairs_);
    }
    if (!status.ok()) return status;
    return NextWalked();
  }

  bool AtEnd() const override { return at_end_; }

  Status MoveNext() override {
    const Status status = engine::CheckCrosstabMove(*connection_, at_end_);
    if (!status.ok()) return status;
    if (fetching_) return NextFetched();
    return walk_in_one_ ? NextWalkedInOne() : NextWalked();
  }

  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

  // Each matching word is marked once; a row then ORs the marks of its
  // pairs' words, and the walk reads no more of a document's pairs once
  // the row holds every mark any matching word has.
  bool UseMarks(const MarkValue& mark, std::size_t blocks) override {
    blocks_ = blocks;
    const std::int64_t highest = matched_.empty() ? -1 : matched_.back().number;
    // A table by number pays when every pair is looked up (the walk); the
    // pairs fetched know their word's slot.
    slot_by_number_.assign(!fetching_ && highest >= 0 && highest < kMaxWalkTable
                               ? static_cast<std::size_t>(highest) + 1
                               : 0,
                           kNoSlot);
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
    for (const std::string& value : values_) {
      marks.assign(blocks, 0);
      mark(value, &marks);
      for (std::size_t b = 0; b < blocks; ++b) row_marks_[b] |= marks[b];
    }
    values_.clear();
    marking_ = true;
    if (!fetching_ && !at_end_ && Uniform()) StartWalkingInOne();
    return true;
  }

  const ValueMarks& RowMarks() const override { return row_marks_; }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  struct FetchedPair {
    std::size_t document;  // position among the names
    std::int64_t pair;
    std::size_t slot;      // the word's position in matched_
  };

  // The position of matching word `word` in matched_ (the slot of its marks
  // in mark_table_), or kNoSlot.
  std::size_t SlotOf(std::int64_t word) const {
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

  // True when every matching word has the same marks: a row's marks are
  // then known once it has one matching pair.
  bool Uniform() const {
    for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
      for (std::size_t b = 0; b < blocks_; ++b) {
        if (mark_table_[slot * blocks_ + b] != reachable_[b]) return false;
      }
    }
    return true;
  }

  // From the current row on, the walk reads the documents that have a pair
  // of a matching word in one statement, which looks for the first such
  // pair of each document without leaving the engine; a document that holds
  // one of the most used matching words is known without looking (see
  // CoverDocuments). It is first stepped while the document walk is still
  // open, so that it reads the file as the judging did. Left as it is when
  // the statement cannot be made.
  void StartWalkingInOne() {
    if (!CoverDocuments().ok()) return;
    is_matched_ = [this](sqlite3_value** values, int) {
      return sqlite3_value_type(values[0]) != SQLITE_NULL &&
             SlotOf(sqlite3_value_int64(values[0])) != kNoSlot;
    };
    is_covered_ = [this](sqlite3_value** values, int) {
      const std::int64_t document = sqlite3_value_int64(values[0]);
      return document >= 0 && static_cast<std::size_t>(document) < covered_.size() &&
             covered_[static_cast<std::size_t>(document)] != 0;
    };
    OwnedStatement walk;
    if (!connection_
             ->PrepareOwned("read the crosstab",
                            "SELECT bestand FROM \"documents\" AS d WHERE bestand > ?1 AND "
                            "(quorvel_test(?3, d.number) OR EXISTS (SELECT 1 FROM \"pairs\" AS p "
                            "WHERE p.pair" QUORVEL_PAIRS_OF("d.number") " AND quorvel_test(?2, p.word))) "
                            "ORDER BY bestand",
                            &walk)
             .ok()) {
      return;
    }
    // Bound as it is stored, so that it compares as the engine orders.
    if ((heading_blob_ ? sqlite3_bind_blob64(walk.get(), 1, heading_.data(), heading_.size(),
                                             SQLITE_TRANSIENT)
                       : sqlite3_bind_text64(walk.get(), 1, heading_.data(), heading_.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8)) != SQLITE_OK ||
        engine::BindRowTest(walk.get(), 2, &is_matched_) != SQLITE_OK ||
        engine::BindRowTest(walk.get(), 3, &is_covered_) != SQLITE_OK) {
      return;
    }
    walk_in_one_ = std::move(walk);
  }

  // Marks in covered_ the documents of the most used matching words, read
  // through the pairs by word: a handful of words used in nearly every
  // document (as most words hold an "e") spare a look into most documents'
  // pairs. Words are taken while their pairs are fewer than the documents
  // they may spare.
  Status CoverDocuments() {
    const std::size_t last = LastDocument(*connection_);
    covered_.assign(last < static_cast<std::size_t>(kMaxWalkTable) ? last + 1 : 0, 0);
    if (covered_.empty()) return Status();
    std::vector<std::size_t> by_uses(matched_.size());
    for (std::size_t slot = 0; slot < by_uses.size(); ++slot) by_uses[slot] = slot;
    const std::size_t words = std::min(by_uses.size(), kMaxCoverWords);
    std::partial_sort(by_uses.begin(), by_uses.begin() + static_cast<std::ptrdiff_t>(words),
                      by_uses.end(), [this](std::size_t a, std::size_t b) {
                        return matched_[a].uses > matched_[b].uses;
                      });
    const std::string operation = "read the crosstab";
    CachedStatement documents(connection_.get());
    Status status = documents.Prepare(
        operation, "SELECT pair >> 32 FROM \"pairs\" WHERE word = ?1");
    if (!status.ok()) return status;
    double read = 0;
    for (std::size_t i = 0; i < words; ++i) {
      const MatchedWord& word = matched_[by_uses[i]];
      read += static_cast<double>(word.uses);
      if (read > kCoverShare * static_cast<double>(covered_.size())) break;
      sqlite3_bind_int64(documents.get(), 1, word.number);
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(documents.get())) == SQLITE_ROW) {
        const std::int64_t document = sqlite3_column_int64(documents.get(), 0);
        if (document > 0 && static_cast<std::size_t>(document) < covered_.size()) {
          covered_[static_cast<std::size_t>(document)] = 1;
        }
      }
      sqlite3_reset(documents.get());
      if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    return Status();
  }

  Status NextWalkedInOne() {
    const int rc = sqlite3_step(walk_in_one_.get());
    sqlite3_reset(documents_.get());  // the walk in one now holds the read
    if (rc == SQLITE_ROW) {
      heading_ = ColumnText(walk_in_one_.get(), 0);
      row_marks_ = reachable_;
      return Status();
    }
    at_end_ = true;
    heading_.clear();
    walk_in_one_.reset();
    if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
    return Status();
  }

  // ORs the marks of `slot` into the row's; true when the row now holds
  // every mark it can get.
  bool AddMarks(std::size_t slot) {
    bool whole = true;
    for (std::size_t b = 0; b < blocks_; ++b) {
      row_marks_[b] |= mark_table_[slot * blocks_ + b];
      whole = whole && row_marks_[b] == reachable_[b];
    }
    return whole;
  }

  // Sets *too_many, and keeps nothing, once more than kMaxFetchPairs pairs
  // match.
  Status Fetch(bool* too_many) {
    *too_many = false;
    const std::string operation = "read the crosstab";
    CachedStatement by_word(connection_.get());
    Status status = by_word.Prepare(
        operation, "SELECT pair FROM \"pairs\" WHERE word = ?1");
    if (!status.ok()) return status;
    double counted = 0;  // the matching pairs, as the vocabulary counts them
    for (const MatchedWord& word : matched_) counted += static_cast<double>(word.uses);
    const auto expected = static_cast<std::size_t>(std::clamp(counted, 0.0, kMaxFetchPairs));
    const std::size_t last = LastDocument(*connection_);
    DocumentPlaces position(last, expected);  // document number -> numbers
    std::vector<std::int64_t> numbers;
    struct Found {
      std::size_t document;  // position in numbers
      std::int64_t pair;
      std::size_t slot;
    };
    std::vector<Found> found;
    found.reserve(expected);
    for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
      sqlite3_bind_int64(by_word.get(), 1, matched_[slot].number);
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(by_word.get())) == SQLITE_ROW) {
        const std::int64_t pair = sqlite3_column_int64(by_word.get(), 0);
        const std::int64_t document = pair >> kPlaceBits;
        if (document == 0) continue;  // a pair without a document
        const std::size_t at = position.Place(document, numbers.size());
        if (at == numbers.size()) numbers.push_back(document);
        found.push_back({at, pair, slot});
        if (static_cast<double>(found.size()) > kMaxFetchPairs) {
          sqlite3_reset(by_word.get());
          *too_many = true;
          return Status();
        }
      }
      sqlite3_reset(by_word.get());
      if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    // The documents' names in `bestand` order: rank[i] is the place of
    // numbers[i] among the names (kNoSlot: the document is gone).
    std::vector<std::size_t> rank(numbers.size(), kNoSlot);
    names_.clear();
    name_ends_.clear();
    status = numbers.size() * kNameScanShare >= last ? NamesByScan(position, &rank)
                                                     : NamesBySeek(numbers, &rank);
    if (!status.ok()) return status;
    // The pairs by document, in `bestand` order. Within a document their
    // order does not matter: a row ORs its pairs' marks, and its values
    // are sorted by form and pair.
    std::vector<std::size_t> start(name_ends_.size() + 1, 0);
    for (const Found& pair : found) {
      if (rank[pair.document] != kNoSlot) ++start[rank[pair.document] + 1];
    }
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    fetched_.assign(start.back(), FetchedPair{});
    for (const Found& pair : found) {
      const std::size_t document = rank[pair.document];
      if (document != kNoSlot) fetched_[start[document]++] = {document, pair.pair, pair.slot};
    }
    next_pair_ = 0;
    return Status();
  }

  // Many documents: every name read in `bestand` order, the wanted kept.
  Status NamesByScan(const DocumentPlaces& position, std::vector<std::size_t>* rank) {
    const std::string operation = "read the crosstab";
    CachedStatement names(connection_.get());
    Status status = names.Prepare(
        operation, "SELECT number, bestand FROM \"documents\" ORDER BY bestand");
    if (!status.ok()) return status;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
      const std::size_t at = position.Find(sqlite3_column_int64(names.get(), 0));
      if (at == DocumentPlaces::kNone) continue;
      (*rank)[at] = name_ends_.size();
      AddName(ColumnView(names.get(), 1));
    }
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    return Status();
  }

  // Few documents: each name looked up by number, then sorted.
  Status NamesBySeek(const std::vector<std::int64_t>& numbers, std::vector<std::size_t>* rank) {
    const std::string operation = "read the crosstab";
    CachedStatement name(connection_.get());
    Status status = name.Prepare(operation, "SELECT bestand FROM \"documents\" WHERE number = ?1");
    if (!status.ok()) return status;
    // (stored as a blob, bestand, position in numbers)
    std::vector<std::tuple<bool, std::string, std::size_t>> named;
    named.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      sqlite3_bind_int64(name.get(), 1, numbers[i]);
      const int rc = sqlite3_step(name.get());
      if (rc == SQLITE_ROW) {
        // Asked before the text is read: reading it as text changes the type.
        const bool blob = sqlite3_column_type(name.get(), 0) == SQLITE_BLOB;
        named.emplace_back(blob, ColumnText(name.get(), 0), i);
      }
      sqlite3_reset(name.get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    // As the engine orders bestand: every text (compared exactly, as bytes,
    // as std::string compares) before every blob (an outside tool's), and
    // the blobs by their bytes.
    std::sort(named.begin(), named.end());
    for (const auto& [blob, bestand, i] : named) {
      (*rank)[i] = name_ends_.size();
      AddName(bestand);
    }
    return Status();
  }

  void AddName(std::string_view name) {
    names_.append(name);
    name_ends_.push_back(names_.size());
  }

  Status NextFetched() {
    forms_.clear();
    if (next_pair_ >= fetched_.size()) {
      at_end_ = true;
      heading_.clear();
      values_.clear();
      return Status();
    }
    const std::size_t document = fetched_[next_pair_].document;
    if (marking_) std::fill(row_marks_.begin(), row_marks_.end(), 0);
    for (; next_pair_ < fetched_.size() && fetched_[next_pair_].document == document; ++next_pair_) {
      if (marking_) {
        AddMarks(fetched_[next_pair_].slot);
      } else {
        forms_.emplace_back(fetched_[next_pair_].pair, &matched_[fetched_[next_pair_].slot].form);
      }
    }
    const std::size_t begin = document == 0 ? 0 : name_ends_[document - 1];
    heading_.assign(names_, begin, name_ends_[document] - begin);
    if (!marking_) DistinctWords(&forms_, &values_);
    return Status();
  }

  const std::string* Matched(std::int64_t word) const {
    if (!by_number_.empty()) {
      return word >= 0 && static_cast<std::size_t>(word) < by_number_.size()
                 ? by_number_[static_cast<std::size_t>(word)]
                 : nullptr;
    }
    const std::size_t slot = SlotOf(word);
    return slot == kNoSlot ? nullptr : &matched_[slot].form;
  }

  Status NextWalked() {
    const std::string operation = "read the crosstab";
    for (;;) {
      const int rc = sqlite3_step(documents_.get());
      if (rc != SQLITE_ROW) {
        sqlite3_reset(documents_.get());
        at_end_ = true;
        heading_.clear();
        values_.clear();
        if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
        return Status();
      }
      forms_.clear();
      sqlite3_bind_int64(pairs_.get(), 1, sqlite3_column_int64(documents_.get(), 0));
      int step = SQLITE_OK;
      bool any = false;
      if (marking_) {
        std::fill(row_marks_.begin(), row_marks_.end(), 0);
        while ((step = sqlite3_step(pairs_.get())) == SQLITE_ROW) {
          const std::size_t slot = SlotOf(sqlite3_column_int64(pairs_.get(), 0));
          if (slot == kNoSlot) continue;
          any = true;
          if (AddMarks(slot)) break;  // the rest of the pairs can add nothing
        }
      } else {
        while ((step = sqlite3_step(pairs_.get())) == SQLITE_ROW) {
          const std::string* form = Matched(sqlite3_column_int64(pairs_.get(), 0));
          if (form != nullptr) forms_.emplace_back(sqlite3_column_int64(pairs_.get(), 1), form);
        }
        any = !forms_.empty();
      }
      sqlite3_reset(pairs_.get());
      if (step != SQLITE_DONE && step != SQLITE_ROW) {
        at_end_ = true;
        return connection_->Error(operation, step);
      }
      if (!any) continue;
      heading_blob_ = sqlite3_column_type(documents_.get(), 1) == SQLITE_BLOB;  // before the text
      heading_ = ColumnText(documents_.get(), 1);
      if (!marking_) DistinctWords(&forms_, &values_);
      return Status();
    }
  }

  std::shared_ptr<Connection> connection_;
  const MatchedWords matched_;
  bool at_end_ = false;
  bool fetching_ = false;
  std::string heading_;
  bool heading_blob_ = false;  // walking: the current document's name is stored as a blob
  std::vector<std::string> values_;
  std::vector<std::pair<std::int64_t, const std::string*>> forms_;  // (pair, form) of a row

  // Fetching: the documents' names in `bestand` order, one after another
  // (name d ends at name_ends_[d]), and the pairs sorted by them.
  std::string names_;
  std::vector<std::size_t> name_ends_;
  std::vector<FetchedPair> fetched_;
  std::size_t next_pair_ = 0;

  // Walking.
  std::vector<const std::string*> by_number_;  // word number -> form, when dense
  OwnedStatement documents_;
  OwnedStatement pairs_;
  engine::RowTest is_matched_;  // bound to walk_in_one_: the word is a matching one
  engine::RowTest is_covered_;  // bound to walk_in_one_: see covered_
  std::vector<std::uint8_t> covered_;  // by document number: holds a matching word
  OwnedStatement walk_in_one_;     // when every matching word marks the same

  // Marking (UseMarks).
  bool marking_ = false;
  std::size_t blocks_ = 0;
  std::vector<std::uint64_t> mark_table_;         // blocks_ per matching word
  std::vector<std::size_t> slot_by_number_;       // word number -> slot, when dense
  ValueMarks reachable_;                          // OR of every matching word's marks
  ValueMarks row_marks_;
};

// True when the index holds `pairs` pairs or more, about: documents are
// numbered as they come, and the place of a document's last pair tells how
// many it has, so a few documents spread over their numbers are read (see
// EstimatePairs). Reading stops once those read hold `pairs` themselves,
// which for a search of a few pairs is the first.
bool HoldsPairs(Connection& connection, double pairs) {
  constexpr std::int64_t kSamples = 16;
  if (pairs <= 0) return true;
  const auto documents = static_cast<std::int64_t>(LastDocument(connection));
  if (documents <= 0) return false;
  CachedStatement last_pair(&connection);
  if (!last_pair
           .Prepare("count the pairs", "SELECT max(pair) FROM \"pairs\" WHERE pair"
                                       QUORVEL_PAIRS_OF("?1"))
           .ok()) {
    return false;
  }
  const std::int64_t samples = std::min(documents, kSamples);
  std::vector<double> sampled;
  double held = 0;
  for (std::int64_t i = 0; i < samples; ++i) {
    const std::int64_t document = samples == 1 ? 1 : 1 + (documents - 1) * i / (samples - 1);
    sqlite3_bind_int64(last_pair.get(), 1, document);
    double count = 0;  // also for a number no document has now
    if (sqlite3_step(last_pair.get()) == SQLITE_ROW &&
        sqlite3_column_type(last_pair.get(), 0) != SQLITE_NULL) {
      count = static_cast<double>((sqlite3_column_int64(last_pair.get(), 0) &
                                   ((std::int64_t{1} << kPlaceBits) - 1)) +
                                  1);
    }
    sqlite3_reset(last_pair.get());
    sampled.push_back(count);
    held += count;
    if (held >= pairs) return true;
  }
  return EstimatePairs(std::move(sampled), static_cast<double>(documents)) >= pairs;
}

// True when `sql` names one of `names` (compared without regard to case).
bool NamesAny(const std::string& sql, std::initializer_list<std::string_view> names) {
  std::vector<SqlToken> tokens;
  if (!LexSql(sql, &tokens).ok()) return true;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kWord && token.kind != SqlToken::Kind::kQuotedName) continue;
    for (std::string_view name : names) {
      if (EqualsNoCase(token.name, name)) return true;
    }
  }
  return false;
}

// Judges `criteria` on the copy of the vocabulary: sets *copied and fills
// *matched (in ascending order of number) and *matching_pairs (by the
// copy's uses) when the file holds a whole copy; else leaves them.
void JudgeOnWordCopy(Connection& connection, const WordCriteria& criteria, bool* copied,
                     MatchedWords* matched, double* matching_pairs) {
  *copied = false;
  CachedStatement size(&connection);
  if (!size.Prepare("read the copy of the words", kWordCopySize).ok() ||
      sqlite3_step(size.get()) != SQLITE_ROW) {
    return;
  }
  // Read a piece at a time, in the transaction the statement above began.
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(connection.db(), "main", kWordCopyTable, "copy", 1, 0, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return;
  }
  const auto bytes = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
  const CopyBytes read = [blob, bytes](std::size_t offset, std::size_t n, char* into) {
    return offset <= bytes && n <= bytes - offset &&
           sqlite3_blob_read(blob, into, static_cast<int>(n), static_cast<int>(offset)) ==
               SQLITE_OK;
  };
  // Past a few matching words, room for every word up to a bound, so that
  // many are not moved from one growing array to the next (untouched room
  // costs next to nothing).
  std::size_t words = 0;
  if (!VocabularyCopyWords(bytes, read, &words)) {
    sqlite3_blob_close(blob);
    return;
  }
  const std::size_t room = std::min(words, kReservedWords);
  double pairs = 0;
  const bool whole = ScanVocabularyCopy(
      bytes, read,
      [&criteria](const VocabularyPiece& piece, std::vector<VocabularyPiece::Hit>* hits) {
        criteria.Find(piece, hits);
      },
      [matched, &pairs, room](const CopiedWord& word) {
        if (matched->size() == kFewWords) matched->reserve(room);
        matched->push_back({word.number, word.uses, std::string(word.form)});
        pairs += static_cast<double>(word.uses);
      });
  sqlite3_blob_close(blob);
  if (!whole) {
    matched->clear();
    return;
  }
  *matching_pairs += pairs;
  *copied = true;
}

}  // namespace

double EstimatePairs(std::vector<double> sampled, double documents) {
  if (sampled.empty()) return 0;
  double held = 0;
  for (double count : sampled) held += count;
  if (static_cast<double>(sampled.size()) >= documents) return held;
  std::sort(sampled.begin(), sampled.end());
  const std::size_t trimmed = sampled.size() / 4;
  double middle = 0;
  for (std::size_t i = trimmed; i < sampled.size() - trimmed; ++i) middle += sampled[i];
  const double mean = middle / static_cast<double>(sampled.size() - 2 * trimmed);
  return std::max(held, mean * documents);
}

// The crosstab on numbers: judge the criteria once per word, then fetch or
// walk. Sets *judged false when the criteria name more than the word.
Status OpenNumbersCrosstab(const std::shared_ptr<Connection>& connection,
                           const std::string& quoted_table, const std::string& criteria,
                           std::unique_ptr<Crosstab>* crosstab, bool* judged) {
  *judged = false;
  Connection& db = *connection;
  const std::string operation = "crosstab query on table index";
  WordCriteria words;
  const engine::RowTest matches = [&words](sqlite3_value** values, int) {
    const int type = sqlite3_value_type(values[0]);
    return type != SQLITE_NULL && words.Matches(engine::ArgumentText(values[0]), type != SQLITE_BLOB);
  };
  const bool by_test = words.Parse(criteria);
  const bool counted = CountsComplete(db);
  MatchedWords matched;
  double matching_pairs = 0;
  bool copied = false;
  if (by_test) JudgeOnWordCopy(db, words, &copied, &matched, &matching_pairs);
  // Criteria that name the words' own columns must not see them, as on a
  // row of the view; scanning the table itself is cheaper.
  const std::string judge_sql =
      by_test ? "SELECT number, uses, woord FROM \"words\" WHERE quorvel_test(?1, woord)"
      : NamesAny(criteria, {"number", "uses"})
          ? "SELECT quorvel_number, quorvel_uses, woord FROM (SELECT number AS quorvel_number, "
            "woord, uses AS quorvel_uses FROM \"words\") AS " +
                quoted_table + " WHERE (" + criteria + ")"
          : "SELECT number, uses, woord FROM \"words\" AS " + quoted_table + " WHERE (" +
                criteria + ")";
  if (!copied) {
    OwnedStatement judge;
    if (!db.PrepareOwned(operation, judge_sql, &judge).ok()) return Status();
    if (by_test) {
      const int rc = engine::BindRowTest(judge.get(), 1, &matches);
      if (rc != SQLITE_OK) return db.Error(operation, rc);
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
      matched.push_back({sqlite3_column_int64(judge.get(), 0),
                         sqlite3_column_int64(judge.get(), 1), ColumnText(judge.get(), 2)});
      matching_pairs += sqlite3_column_double(judge.get(), 1);
    }
    if (rc != SQLITE_DONE) return db.Error(operation, rc);
  }
  *judged = true;
  // The words come in the order of the plan (by number when it scans).
  if (!std::is_sorted(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
        return a.number < b.number;
      })) {
    std::sort(matched.begin(), matched.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
  }
  auto opened = std::make_unique<NumbersCrosstab>(connection, std::move(matched));
  const bool fetch = counted && matching_pairs <= kMaxFetchPairs &&
                     HoldsPairs(db, matching_pairs * kFetchShare);
  Status status = fetch ? opened->StartFetching() : opened->StartWalking();
  if (!status.ok()) return status;
  *crosstab = std::move(opened);
  return Status();
}

}  // namespace quorvel::platform
