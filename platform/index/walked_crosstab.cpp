#include "platform/index/walked_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/connection.h"
#include "platform/engine/grouping_crosstab.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::Connection;
using engine::OwnedStatement;

namespace {

// Reading a pair by word costs a fraction of looking into a document's
// pairs: the walk covers documents by the pairs of at most kMaxCoverWords
// of the most used matching words, as long as their pairs are fewer than
// kCoverShare times the documents.
constexpr std::size_t kMaxCoverWords = 16;
constexpr double kCoverShare = 2.0;

// The documents after a given one that have a pair of a matching word, in
// `bestand` order, read by one statement that looks for the first such pair
// of each document without leaving the engine; a document that holds one
// of the most used matching words is known without looking (see
// CoverDocuments).
class MatchingDocuments final {
 public:
  // Prepares the statement for the documents after `after` (bound as it is
  // stored, `after_blob`, so that it compares as the engine orders), with
  // `is_matched` telling a matching word's number; it must outlive this.
  // False when the statement cannot be made.
  bool Open(Connection& connection, const MatchedWords& matched, const engine::RowTest* is_matched,
            const std::string& after, bool after_blob);
  // SQLITE_ROW with the next document's name in *bestand, SQLITE_DONE, or
  // the engine's failure.
  int Step(std::string* bestand);

 private:
  Status CoverDocuments(Connection& connection, const MatchedWords& matched);

  engine::RowTest is_covered_;         // bound in walk_: see covered_
  std::vector<std::uint8_t> covered_;  // by document number: holds a matching word
  OwnedStatement walk_;
};

class WalkedCrosstab final : public MatchedWordsCrosstab {
 public:
  WalkedCrosstab(std::shared_ptr<Connection> connection, MatchedWords matched)
      : MatchedWordsCrosstab(std::move(connection), std::move(matched)) {}

  // Walks the documents in `bestand` order from the first.
  Status StartWalking();

 private:
  Status Next() override { return walk_in_one_ ? NextWalkedInOne() : NextWalked(); }
  bool LooksUpEveryPair() const override { return true; }
  // The walk reads no more of a document's pairs once the row holds every
  // mark any matching word has, and walks in one when they all mark alike.
  void MarksReady() override {
    if (!at_end_ && Uniform()) StartWalkingInOne();
  }

  void StartWalkingInOne();
  Status NextWalkedInOne();
  const std::string* Matched(std::int64_t word) const;
  Status NextWalked();

  bool heading_blob_ = false;  // the current document's name is stored as a blob
  std::vector<const std::string*> by_number_;  // word number -> form, when dense
  OwnedStatement documents_;
  OwnedStatement pairs_;
  engine::RowTest is_matched_;  // bound in walk_in_one_: the word is a matching one
  std::unique_ptr<MatchingDocuments> walk_in_one_;  // when every matching word marks the same
};

Status WalkedCrosstab::StartWalking() {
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

bool MatchingDocuments::Open(Connection& connection, const MatchedWords& matched,
                             const engine::RowTest* is_matched, const std::string& after,
                             bool after_blob) {
  if (!CoverDocuments(connection, matched).ok()) return false;
  is_covered_ = [this](sqlite3_value** values, int) {
    const std::int64_t document = sqlite3_value_int64(values[0]);
    return document >= 0 && static_cast<std::size_t>(document) < covered_.size() &&
           covered_[static_cast<std::size_t>(document)] != 0;
  };
  OwnedStatement walk;
  if (!connection
           .PrepareOwned("read the crosstab",
                         "SELECT bestand FROM \"documents\" AS d WHERE bestand > ?1 AND "
                         "(quorvel_test(?3, d.number) OR EXISTS (SELECT 1 FROM \"pairs\" AS p "
                         "WHERE p.pair" QUORVEL_PAIRS_OF("d.number") " AND quorvel_test(?2, p.word))) "
                         "ORDER BY bestand",
                         &walk)
           .ok()) {
    return false;
  }
  if ((after_blob ? sqlite3_bind_blob64(walk.get(), 1, after.data(), after.size(), SQLITE_TRANSIENT)
                  : sqlite3_bind_text64(walk.get(), 1, after.data(), after.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8)) != SQLITE_OK ||
      engine::BindRowTest(walk.get(), 2, is_matched) != SQLITE_OK ||
      engine::BindRowTest(walk.get(), 3, &is_covered_) != SQLITE_OK) {
    return false;
  }
  walk_ = std::move(walk);
  return true;
}

int MatchingDocuments::Step(std::string* bestand) {
  const int rc = sqlite3_step(walk_.get());
  if (rc == SQLITE_ROW) *bestand = ColumnText(walk_.get(), 0);
  return rc;
}

// Marks in covered_ the documents of the most used matching words, read
// through the pairs by word: a handful of words used in nearly every
// document (as most words hold an "e") spare a look into most documents'
// pairs. Words are taken while their pairs are fewer than the documents
// they may spare.
Status MatchingDocuments::CoverDocuments(Connection& connection, const MatchedWords& matched) {
  const std::size_t last = LastDocument(connection);
  covered_.assign(last < static_cast<std::size_t>(kMaxWalkTable) ? last + 1 : 0, 0);
  if (covered_.empty()) return Status();
  std::vector<std::size_t> by_uses(matched.size());
  for (std::size_t slot = 0; slot < by_uses.size(); ++slot) by_uses[slot] = slot;
  const std::size_t words = std::min(by_uses.size(), kMaxCoverWords);
  std::partial_sort(by_uses.begin(), by_uses.begin() + static_cast<std::ptrdiff_t>(words),
                    by_uses.end(), [&matched](std::size_t a, std::size_t b) {
                      return matched[a].uses > matched[b].uses;
                    });
  const std::string operation = "read the crosstab";
  CachedStatement documents(&connection);
  Status status = documents.Prepare(
      operation, "SELECT pair >> 32 FROM \"pairs\" WHERE word = ?1");
  if (!status.ok()) return status;
  double read = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const MatchedWord& word = matched[by_uses[i]];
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
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  }
  return Status();
}

// From the current row on, the walk reads the documents that have a pair
// of a matching word in one statement (MatchingDocuments). It is first
// stepped while the document walk is still open, so that it reads the file
// as the judging did. Left as it is when the statement cannot be made.
void WalkedCrosstab::StartWalkingInOne() {
  is_matched_ = [this](sqlite3_value** values, int) {
    return sqlite3_value_type(values[0]) != SQLITE_NULL &&
           SlotOf(sqlite3_value_int64(values[0])) != kNoSlot;
  };
  auto walk = std::make_unique<MatchingDocuments>();
  if (walk->Open(*connection_, matched_, &is_matched_, heading_, heading_blob_)) {
    walk_in_one_ = std::move(walk);
  }
}

Status WalkedCrosstab::NextWalkedInOne() {
  const int rc = walk_in_one_->Step(&heading_);
  sqlite3_reset(documents_.get());  // the walk in one now holds the read
  if (rc == SQLITE_ROW) {
    row_marks_ = reachable_;
    return Status();
  }
  at_end_ = true;
  heading_.clear();
  walk_in_one_.reset();
  if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
  return Status();
}

const std::string* WalkedCrosstab::Matched(std::int64_t word) const {
  if (!by_number_.empty()) {
    return word >= 0 && static_cast<std::size_t>(word) < by_number_.size()
               ? by_number_[static_cast<std::size_t>(word)]
               : nullptr;
  }
  const std::size_t slot = SlotOf(word);
  return slot == kNoSlot ? nullptr : &matched_[slot].form;
}

Status WalkedCrosstab::NextWalked() {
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

}  // namespace

Status OpenWalkedCrosstab(const std::shared_ptr<Connection>& connection, MatchedWords matched,
                          std::unique_ptr<Crosstab>* crosstab) {
  auto walked = std::make_unique<WalkedCrosstab>(connection, std::move(matched));
  Status status = walked->StartWalking();
  if (!status.ok()) return status;
  *crosstab = std::move(walked);
  return Status();
}

}  // namespace quorvel::platform
