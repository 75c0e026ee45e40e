#include "platform/index/fetched_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/connection.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/names_copy_store.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::Connection;

namespace {

// Reading a document's name by its number costs about what reading eight
// names in `bestand` order does: the names of more than one document in
// kNameScanShare are read in order while the rows are, the wanted taken.
constexpr std::size_t kNameScanShare = 8;
// A fetch finds its documents by number in a table of at most this many
// entries per matching pair.
constexpr std::size_t kDensePlaceShare = 8;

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

class FetchedCrosstab final : public MatchedWordsCrosstab {
 public:
  FetchedCrosstab(std::shared_ptr<Connection> connection, MatchedWords matched)
      : MatchedWordsCrosstab(std::move(connection), std::move(matched)) {}

  // Sets *too_many, and keeps nothing, once more than kMaxFetchPairs pairs
  // match; else reads the first row.
  Status Start(bool* too_many) {
    Status status = Fetch(too_many);
    if (!status.ok() || *too_many) return status;
    return NextFetched();
  }

  MatchedWords TakeMatched() { return std::move(matched_); }

 private:
  static_assert(kPlaceBits <= 32, "a pair's place fits in 32 bits");
  // 8 bytes a matching pair: what a fetch holds per pair while the page is
  // written. The pair's number is its document's number and its place.
  struct FetchedPair {
    std::uint32_t slot;   // the word's position in matched_
    std::uint32_t place;  // the pair's place in its document
  };

  Status Next() override { return NextFetched(); }
  bool LooksUpEveryPair() const override { return false; }

  Status Fetch(bool* too_many);
  // Many documents: the names are read in `bestand` order while the rows
  // are, the wanted ones taken; none is held (from the copy of the names
  // when the file holds one).
  Status StartNameScan();
  // Few documents: each name looked up by number, then sorted and held.
  Status NamesBySeek();
  // Sets *document to the position of the next row's document and heading_
  // to its name; *document is kNoSlot past the last.
  Status NextDocument(std::size_t* document);
  Status NextFetched();

  DocumentPlaces places_{0, 0};  // document number -> position
  std::vector<std::int64_t> numbers_;  // position -> document number
  // Scanning: every document's name in `bestand` order.
  std::unique_ptr<DocumentsByName> name_scan_;
  // Seeking: the documents' positions in `bestand` order, and their names
  // one after another (name i ends at name_ends_[i]).
  std::vector<std::size_t> order_;
  std::string names_;
  std::vector<std::size_t> name_ends_;
  std::size_t next_name_ = 0;
  // The pairs grouped by document: those of document d are
  // fetched_[start_[d]] up to fetched_[start_[d + 1]].
  std::vector<FetchedPair> fetched_;
  std::vector<std::size_t> start_;
};

Status FetchedCrosstab::Fetch(bool* too_many) {
  *too_many = false;
  const std::string operation = "read the crosstab";
  CachedStatement by_word(connection_.get());
  Status status = by_word.Prepare(
      operation, "SELECT pair FROM \"pairs\" WHERE word = ?1");
  if (!status.ok()) return status;
  double counted = 0;  // the matching pairs, as the word counts count them
  for (const MatchedWord& word : matched_) counted += static_cast<double>(word.uses);
  const auto expected = static_cast<std::size_t>(std::clamp(counted, 0.0, kMaxFetchPairs));
  const std::size_t last = LastDocument(*connection_);
  places_ = DocumentPlaces(last, expected);
  // The slots and documents of at most kMaxFetchPairs pairs fit in 32 bits;
  // more matching words than that are walked.
  if (matched_.size() > std::numeric_limits<std::uint32_t>::max()) {
    *too_many = true;
    return Status();
  }
  // The pairs as met: a document position, then the pair.
  struct Found {
    std::uint32_t document;
    FetchedPair pair;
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
      const std::size_t at = places_.Place(document, numbers_.size());
      if (at == numbers_.size()) numbers_.push_back(document);
      found.push_back({static_cast<std::uint32_t>(at),
                       {static_cast<std::uint32_t>(slot),
                        static_cast<std::uint32_t>(pair & ((std::int64_t{1} << kPlaceBits) - 1))}});
      if (static_cast<double>(found.size()) > kMaxFetchPairs) {
        sqlite3_reset(by_word.get());
        *too_many = true;
        return Status();
      }
    }
    sqlite3_reset(by_word.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
  }
  // The pairs by document. Within a document their order does not matter:
  // a row ORs its pairs' marks, and its values are sorted by form and pair.
  start_.assign(numbers_.size() + 1, 0);
  for (const Found& pair : found) ++start_[pair.document + 1];
  for (std::size_t d = 1; d < start_.size(); ++d) start_[d] += start_[d - 1];
  fetched_.assign(found.size(), FetchedPair{});
  {
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (const Found& pair : found) fetched_[next[pair.document]++] = pair.pair;
  }
  std::vector<Found>().swap(found);
  return numbers_.size() * kNameScanShare >= last ? StartNameScan() : NamesBySeek();
}

Status FetchedCrosstab::StartNameScan() {
  name_scan_ = std::make_unique<DocumentsByName>(connection_.get());
  return name_scan_->Open();
}

Status FetchedCrosstab::NamesBySeek() {
  const std::vector<std::int64_t>& numbers = numbers_;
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
  // the blobs by their bytes. A document that is gone has no name and no
  // row.
  std::sort(named.begin(), named.end());
  for (const auto& [blob, bestand, i] : named) {
    order_.push_back(i);
    names_.append(bestand);
    name_ends_.push_back(names_.size());
  }
  return Status();
}

Status FetchedCrosstab::NextDocument(std::size_t* document) {
  *document = kNoSlot;
  if (!name_scan_) {
    if (next_name_ >= order_.size()) return Status();
    const std::size_t begin = next_name_ == 0 ? 0 : name_ends_[next_name_ - 1];
    heading_.assign(names_, begin, name_ends_[next_name_] - begin);
    *document = order_[next_name_++];
    return Status();
  }
  bool row = false;
  Status status;
  while ((status = name_scan_->Next(&row)).ok() && row) {
    const std::size_t at = places_.Find(name_scan_->number());
    if (at == DocumentPlaces::kNone) continue;
    heading_ = name_scan_->name();
    *document = at;
    return Status();
  }
  name_scan_.reset();
  return status;
}

Status FetchedCrosstab::NextFetched() {
  forms_.clear();
  std::size_t document = kNoSlot;
  const Status status = NextDocument(&document);
  if (!status.ok() || document == kNoSlot) {
    at_end_ = true;
    heading_.clear();
    values_.clear();
    return status;
  }
  if (marking_) std::fill(row_marks_.begin(), row_marks_.end(), 0);
  for (std::size_t p = start_[document]; p < start_[document + 1]; ++p) {
    if (marking_) {
      AddMarks(fetched_[p].slot);
    } else {
      const std::int64_t pair = numbers_[document] << kPlaceBits | fetched_[p].place;
      forms_.emplace_back(pair, &matched_[fetched_[p].slot].form);
    }
  }
  if (!marking_) DistinctWords(&forms_, &values_);
  return Status();
}

}  // namespace

Status OpenFetchedCrosstab(const std::shared_ptr<Connection>& connection, MatchedWords* matched,
                           bool* too_many, std::unique_ptr<Crosstab>* crosstab) {
  auto fetched = std::make_unique<FetchedCrosstab>(connection, std::move(*matched));
  Status status = fetched->Start(too_many);
  if (!status.ok()) return status;
  if (*too_many) {
    *matched = fetched->TakeMatched();
    return Status();
  }
  *crosstab = std::move(fetched);
  return Status();
}

}  // namespace quorvel::platform
