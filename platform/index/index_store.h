// The store of the index: a Store (platform/store.h) that also offers
// table `index` the writer's paths to the pairs, the bulk load, the word
// copy, and the documents' times. Each gives the result the
// statement in its comment gives through Store, only without going through
// whatever the store keeps the pairs in behind table `index`. The programs
// hold an IndexStore from platform/store_factory.h and name no engine.
//
// Failure, transactions and what readers see are as in platform/store.h.
// Writes join the connection's open transaction or replacement; without
// one each call commits on its own.
#ifndef QUORVEL_PLATFORM_INDEX_INDEX_STORE_H_
#define QUORVEL_PLATFORM_INDEX_INDEX_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/records.h"
#include "platform/status.h"
#include "platform/store.h"
#include "platform/unicode_words.h"

namespace quorvel::platform {

class IndexStore : public Store {
 public:
  virtual ~IndexStore() = default;

  // The writer's pair paths.
  // The words of the rows of `bestand`, each stored form once, in no order
  // ("SELECT woord FROM index WHERE bestand = ?").
  virtual Status IndexWordsOfDocument(const std::string& bestand,
                                      std::vector<std::string>* words) = 0;
  // Adds a row (word, bestand) for each of `words`, in order, without
  // looking whether it is there already ("INSERT INTO index (woord,
  // bestand) VALUES (?, ?)" for each). On failure some of them may be in:
  // a writer adds a document's pairs inside a transaction.
  virtual Status AddIndexPairs(const std::string& bestand,
                               const std::vector<std::string>& words) = 0;
  // Deletes every row whose woord equals `word` without regard to case
  // ("DELETE FROM index WHERE woord = ?").
  virtual Status DeleteIndexWord(std::string_view word) = 0;
  // Deletes every row of `bestand` ("DELETE FROM index WHERE bestand = ?");
  // unless `keep_time`, its recorded time goes as well.
  virtual Status DeleteIndexDocument(const std::string& bestand, bool keep_time) = 0;

  // The modification time recorded for a document's file (nanoseconds
  // since 1970). *kept is false when the store keeps no times: then nothing
  // is read, and recording does nothing.
  virtual Status DocumentTimes(std::unordered_map<std::string, std::int64_t>* times,
                               bool* kept) = 0;
  virtual Status DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time,
                              bool* kept) = 0;
  virtual Status RecordDocumentTime(const std::string& bestand, std::int64_t time) = 0;
  // As DocumentTimes, each document with its time handed to `each` as it is
  // read instead of gathered first.
  virtual Status ReadDocumentTimes(
      const std::function<void(std::string_view bestand, std::int64_t time)>& each, bool* kept);

  // Hands `each` every row of table inhoud whose bestand is text, in the
  // table's order ("SELECT bestand, grootte FROM inhoud"); the views are
  // valid during the call only.
  virtual Status ReadRecordedSizes(
      const std::function<void(std::string_view bestand, const Value& grootte)>& each);

  // A snapshot of the words of table `index` in the order of its index
  // woord, each stored form at least once and the forms that compare equal
  // together: all words, or (`letter` "A" to "Z") those that begin with it
  // in either case. Another `letter` fails with kSyntaxError.
  virtual Status OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words) = 0;

  // The bulk load. DeferWordIndexes: when table `index` is empty, lets the
  // store leave out what makes each added pair dear (indexes by word,
  // counts) until RestoreWordIndexes, and sets *deferred; one connection at
  // a time may, and searches meanwhile give the same results. Leaves
  // everything (*deferred false) when the table holds rows, the store is
  // read only, or another connection defers. RestoreWordIndexes builds what
  // was left out; on failure the store stays correct, only slower, and the
  // next open or Close tries again. REQUIRES for both: no transaction open,
  // or a replacement without one inside it (then both are part of it).
  virtual Status DeferWordIndexes(bool* deferred) = 0;
  virtual Status RestoreWordIndexes() = 0;
  // True between a DeferWordIndexes that deferred and RestoreWordIndexes.
  virtual bool WordIndexesDeferred() const = 0;

  // The word counts (the number of each word's rows), which searches and
  // CountRows use when whole, and the word copy that searches judge their
  // criteria on. RefreshWordCopy makes the copy again after the words
  // changed, unless another writer is at work; it never fails (searches
  // without the copy judge the words themselves, with the same results).
  virtual void RefreshWordCopy() = 0;
  // True when the store holds the counts of table `index` now, whole.
  virtual bool HasWordCounts() const = 0;
  // For tests and benchmarks: false makes searches judge every row and
  // CountRows count the rows.
  virtual void UseWordCounts(bool use) = 0;

  // The rule the index's words were cut and are compared by, as the index
  // records it: the letters a to z unless a run recorded another.
  virtual LetterRule letters() const { return LetterRule::kAsciiLetters; }
  // Records `rule` as the index's rule and compares by it from now on.
  // REQUIRES: inside the transaction or replacement that (re)makes the
  // index by that rule. A store that keeps no rule takes only the letters a
  // to z and fails with kNotSupported for another.
  virtual Status RecordLetterRule(LetterRule rule);

 protected:
  IndexStore() = default;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_INDEX_STORE_H_
