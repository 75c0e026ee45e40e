#include "platform/index/numbers_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/connection.h"
#include "platform/index/fetched_crosstab.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/matched_words_crosstab.h"
#include "platform/index/word_copy_format.h"
#include "platform/index/walked_crosstab.h"
#include "platform/index/word_criteria.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::Connection;
using engine::OwnedStatement;

namespace {

// Matching words a search judging on the copy makes room for at once, once
// more than kFewWords match.
constexpr std::size_t kReservedWords = std::size_t{1} << 16;
constexpr std::size_t kFewWords = 1024;

// Fetching the pairs of the matching words by word number and sorting them
// costs a few times what walking the documents in order costs per pair:
// past one pair in kFetchShare the walk is cheaper.
constexpr double kFetchShare = 4.0;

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

// Judges `criteria` on the word copy: sets *copied and fills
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
  if (!WordCopyWords(bytes, read, &words)) {
    sqlite3_blob_close(blob);
    return;
  }
  const std::size_t room = std::min(words, kReservedWords);
  double pairs = 0;
  const bool whole = ScanWordCopy(
      bytes, read,
      [&criteria](const WordCopyPiece& piece, std::vector<WordCopyPiece::Hit>* hits) {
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
  WordCriteria words(db.letters());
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
  const bool fetch = counted && matching_pairs <= kMaxFetchPairs &&
                     HoldsPairs(db, matching_pairs * kFetchShare);
  if (fetch) {
    bool too_many = false;
    Status status = OpenFetchedCrosstab(connection, &matched, &too_many, crosstab);
    if (!status.ok() || !too_many) return status;
  }
  return OpenWalkedCrosstab(connection, std::move(matched), crosstab);
}

}  // namespace quorvel::platform
