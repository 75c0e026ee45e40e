#include "platform/index/fetched_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::ColumnView;
using engine::Connection;

namespace {

// Reading a document's name by its number costs about what reading eight
// names in `bestand` order does: the names of more than one document in
// kNameScanShare are read in order, the wanted kept.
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
  struct FetchedPair {
    std::size_t document;  // position among the names
    std::int64_t pair;
    std::size_t slot;      // the word's position in matched_
  };

  Status Next() override { return NextFetched(); }
  bool LooksUpEveryPair() const override { return false; }

  Status Fetch(bool* too_many);
  // Many documents: every name read in `bestand` order, the wanted kept.
  Status NamesByScan(const DocumentPlaces& position, std::vector<std::size_t>* rank);
  // Few documents: each name looked up by number, then sorted.
  Status NamesBySeek(const std::vector<std::int64_t>& numbers, std::vector<std::size_t>* rank);
  void AddName(std::string_view name);
  Status NextFetched();

  // The documents' names in `bestand` order, one after another (name d
  // ends at name_ends_[d]), and the pairs sorted by them.
  std::string names_;
  std::vector<std::size_t> name_ends_;
  std::vector<FetchedPair> fetched_;
  std::size_t next_pair_ = 0;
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

Status FetchedCrosstab::NamesByScan(const DocumentPlaces& position, std::vector<std::size_t>* rank) {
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

Status FetchedCrosstab::NamesBySeek(const std::vector<std::int64_t>& numbers, std::vector<std::size_t>* rank) {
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

void FetchedCrosstab::AddName(std::string_view name) {
  names_.append(name);
  name_ends_.push_back(names_.size());
}

Status FetchedCrosstab::NextFetched() {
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
