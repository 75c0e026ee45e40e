/*
 * Connects the database object to the free functions that work on the index tables, and keeps the
 * state those functions share between calls. Two pieces of that state matter most: bulk_lock, held
 * while the word indexes are deferred, and word_numbers, a cache of word numbers that must be
 * emptied whenever it may no longer match the file. Pair additions, document deletions and time
 * records also pass CheckReplacement before they write. A load runs from DeferWordIndexes through
 * the additions to RestoreWordIndexes.
 */
#include "platform/index/index_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/database.h"
#include "platform/database_impl.h"
#include "platform/failure_numbers.h"
#include "platform/engine/select_recordset.h"
#include "platform/index/bulk_load.h"
#include "platform/index/layout.h"
#include "platform/index/word_copy.h"
#include "platform/index/writer.h"

// The calls of IndexStore on the SQLite store: each checks the connection
// and hands the work to the file of this folder that does it.
namespace quorvel::platform {

Status IndexStore::RecordLetterRule(LetterRule rule) {
  // The letters a to z are what letters() answers by default, so there is nothing to write down.
  if (rule == LetterRule::kAsciiLetters) return Status();
  return Status::Failure(kNotSupported, "record the letters rule of " + path() +
                                            ": this store keeps only words of the letters a to z");
}

Status Database::DeferWordIndexes(bool* deferred) {
  *deferred = false;
  const LiveConnection live = impl_->Live("defer the word indexes", path_);
  if (!live.ok()) return live.status();
  // Only a transaction inside a replacement is refused here; a replacement alone passes, and the
  // call below is told of it.
  if (impl_->replacing && impl_->in_part) {
    return Status::Failure(kNotSupported, "defer the word indexes in " + path_ +
                                              ": a transaction is open");
  }
  // The prefix is needed: inside this member the bare name would find the member itself, not the
  // free function.
  return platform::DeferWordIndexes(*live, &impl_->bulk_lock, impl_->replacing, deferred);
}

Status Database::RestoreWordIndexes() {
  const LiveConnection live = impl_->Live("restore the word indexes", path_);
  if (!live.ok()) return live.status();
  // A load makes the copy in the transaction that ends it.
  const bool deferred = impl_->bulk_lock.held();
  if (impl_->replacing && impl_->in_part) {
    return Status::Failure(kNotSupported, "restore the word indexes in " + path_ +
                                              ": a transaction is open");
  }
  Status status = platform::RestoreWordIndexes(*live, &impl_->bulk_lock, impl_->replacing);
  // Set only when a load really ended well inside a replacement; a restore with nothing deferred
  // leaves it alone.
  if (impl_->replacing && deferred && status.ok()) impl_->built = true;
  // With no load to end, the copy is renewed here, whatever the restore returned; the status
  // passed back stays that of the restore.
  if (!deferred) platform::RefreshWordCopy(*live);
  return status;
}

// A connection that is not live is passed over silently, as the caller has no status to look at.
void Database::RefreshWordCopy() {
  const LiveConnection live = impl_->Live("store the copy of the words", path_);
  if (live.ok()) platform::RefreshWordCopy(*live);
}

bool Database::WordIndexesDeferred() const { return impl_->bulk_lock.held(); }

void Database::UseWordCounts(bool use) { impl_->use_word_counts = use; }

// A dead connection answers false, the same as a store without counts.
bool Database::HasWordCounts() const {
  const LiveConnection live = impl_->Live("find the word counts", path_);
  return live.ok() && platform::HasWordCounts(*live);
}

Status Database::IndexWordsOfDocument(const std::string& bestand,
                                      std::vector<std::string>* words) {
  // Emptied before the connection is checked, so a failed call never leaves the words of an
  // earlier document behind.
  words->clear();
  const LiveConnection live = impl_->Live("read the words of " + bestand, path_);
  if (!live.ok()) return live.status();
  return platform::IndexWordsOfDocument(*live, bestand, words);
}

Status Database::AddIndexPairs(const std::string& bestand, const std::vector<std::string>& words) {
  const LiveConnection live = impl_->Live("add the words of " + bestand, path_);
  if (!live.ok()) return live.status();
  Status status = impl_->CheckReplacement("add the words of " + bestand, path_);
  if (!status.ok()) return status;
  // The cache goes along with the load flag, since during a load its numbers are used without
  // being looked up again.
  status = platform::AddIndexPairs(*live, &impl_->word_numbers, impl_->bulk_lock.held(),
                                   bestand, words);
  // A refused statement may have rolled the whole transaction back.
  if (!status.ok()) impl_->word_numbers.numbers.Clear();
  return status;
}

Status Database::DeleteIndexWord(std::string_view word) {
  const LiveConnection live = impl_->Live("delete a word from table index", path_);
  if (!live.ok()) return live.status();
  // Emptied before the delete rather than after, so that no number of a deleted word outlives the
  // call, however it ends.
  impl_->word_numbers.numbers.Clear();
  return platform::DeleteIndexWord(*live, word);
}

Status Database::DeleteIndexDocument(const std::string& bestand, bool keep_time) {
  const LiveConnection live = impl_->Live("delete a document from table index", path_);
  if (!live.ok()) return live.status();
  Status status = impl_->CheckReplacement("delete the words of " + bestand, path_);
  if (!status.ok()) return status;
  bool deleted = false;
  // deleted starts false and tells whether the cache has to go during a load; a failure empties it
  // in either case.
  status = platform::DeleteIndexDocument(*live, bestand, keep_time, &deleted);
  // Its words may have gone with it: numbers a bulk load trusts without
  // looking would then name no word, or another one (the others are
  // looked at before they are used).
  if ((deleted && impl_->bulk_lock.held()) || !status.ok()) impl_->word_numbers.numbers.Clear();
  return status;
}

Status Database::DocumentTimes(std::unordered_map<std::string, std::int64_t>* times, bool* kept) {
  times->clear();
  *kept = false;
  const LiveConnection live = impl_->Live("read the documents' times", path_);
  if (!live.ok()) return live.status();
  *kept = platform::HasDocumentTimes(*live);
  // The outputs are reset first and filled row by row, so a read that fails midway can leave some
  // times in the map: check the status before using it.
  return platform::ReadDocumentTimes(*live, [times](std::string_view bestand, std::int64_t time) {
    // emplace keeps the first time if a document were to come twice.
    times->emplace(bestand, time);
  });
}

Status Database::DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time,
                              bool* kept) {
  time->reset();
  *kept = false;
  const LiveConnection live = impl_->Live("read the time of " + bestand, path_);
  if (!live.ok()) return live.status();
  *kept = platform::HasDocumentTimes(*live);
  // A document without a recorded time is told apart from a failure by an empty optional with an
  // ok status.
  return platform::ReadDocumentTime(*live, bestand, time);
}

Status Database::RecordDocumentTime(const std::string& bestand, std::int64_t time) {
  const LiveConnection live = impl_->Live("record the time of " + bestand, path_);
  if (!live.ok()) return live.status();
  Status status = impl_->CheckReplacement("record the time of " + bestand, path_);
  if (!status.ok()) return status;
  return platform::RecordDocumentTime(*live, bestand, time);
}

Status Database::OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words) {
  const LiveConnection live = impl_->Live("read the words of table index", path_);
  if (!live.ok()) return live.status();
  // Empty asks for all words. Otherwise exactly one capital is taken: "B" passes, "b" and "BA"
  // fail before any SQL is built from the letter.
  const bool letter_ok = letter.empty() || (letter.size() == 1 && IsAsciiUpper(letter[0]));
  if (!letter_ok) {
    return Status::Failure(kSyntaxError, "read the words of table index: \"" + std::string(letter) +
                                             "\" is not a letter from A to Z");
  }
  return engine::OpenSelectRecordset(impl_->connection, platform::IndexWordsSql(*live, letter),
                                     RecordsetType::kSnapshot, {}, words);
}

}  // namespace quorvel::platform
