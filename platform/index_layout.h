// The layout of the index tables inside an index database, and everything
// that knows it. The generic engine (platform/engine/) knows nothing of
// these tables; the Database facade asks this unit whenever a statement, a
// cursor or a definition concerns table `index`.
//
// The pairs of table `index` are stored as numbers:
//   documents(number, bestand)   one row per document; bestand unique, exact
//   words(number, woord, uses)   one row per exact form of a word, with the
//                                number of pairs that hold it (the
//                                vocabulary); woord compares NOCASE
//   pairs(word, document, woordID)  one row per pair, in the order added
// `index` is a view over them with the columns woord (NOCASE), bestand
// (exact) and woordID, and INSTEAD OF triggers that give insert, update and
// delete through it their meaning on a table; `index_rows` is the same view
// with the pair's number first, for table cursors. Every trigger is plain
// SQL, so an outside tool (the sqlite3 shell) may use the view as well.
//
// A file made before this layout (table `index` itself holds the rows,
// beside an optional vocabulary table) is converted the first time a
// connection that may write opens it, in one transaction; a reader that
// cannot write uses it as it is, and every function here serves both.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_LAYOUT_H_
#define QUORVEL_PLATFORM_INDEX_LAYOUT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bulk_lock.h"
#include "platform/database.h"
#include "platform/spelling_numbers.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
struct TableSource;
}  // namespace engine

// True for the tables and views this unit keeps for itself: statements and
// cursors of the programs never open them by name.
bool IsLayoutTable(std::string_view name);

// About how many pairs an index of `documents` documents holds, from the
// pair counts `sampled` of a few of them spread over their numbers: the
// documents times the mean of the middle half of the samples, and never
// fewer than the samples hold themselves; their sum when every document was
// sampled. One huge or empty document among the samples moves it little.
double EstimatePairs(std::vector<double> sampled, double documents);

// Checks that the open file holds the index tables with their fields (in
// either layout); fails with kNotAnIndexDatabase (naming the file and why)
// when it does not. Changes nothing.
Status CheckIndexSchema(engine::Connection& connection);

// True when a definition of table `table` with `fields` is the one of table
// `index`, which CreateIndexTable makes instead of a table.
bool IsIndexTableDefinition(std::string_view table, const std::vector<FieldDef>& fields);
// Creates the index layout without its secondary indexes (AppendIndexTableIndex
// adds them). REQUIRES: inside a transaction or savepoint.
Status CreateIndexTable(engine::Connection& connection);
// True when `table` is table `index` in the layout of numbers.
bool IsIndexView(engine::Connection& connection, std::string_view table);
// Creates what an index on `field` of table `index` stands for: on woord the
// words in NOCASE order and the pairs by word, on bestand the pairs by
// document. REQUIRES: inside a transaction or savepoint; IsIndexView.
Status AppendIndexTableIndex(engine::Connection& connection, const IndexDef& index);

// Done by Database::Open on a connection that may write: converts a file of
// the earlier layout, and gives a file what searches rely on when it lacks
// any of it (left by a bulk load that never ended). Never fails: what
// cannot be done now (another writer holds the file longer than the busy
// timeout, a bulk load is at work) is left to a later open, and meanwhile
// the file is used as it is.
void PrepareIndexFile(engine::Connection& connection);

// Database::DeferWordIndexes and RestoreWordIndexes; `lock` is the
// connection's bulk lock. `in_replacement`: the connection has the
// transaction of a replacement open (Database::BeginReplacement), and the
// change becomes part of it; then the lock stays held after the restore
// until EndBulkLoad, once the replacement has ended.
Status DeferWordIndexes(engine::Connection& connection, BulkLock* lock, bool in_replacement,
                        bool* deferred);
Status RestoreWordIndexes(engine::Connection& connection, BulkLock* lock, bool in_replacement);
// Lets go of the lock of a bulk load whose indexes are built and committed.
// REQUIRES: no transaction open.
void EndBulkLoad(engine::Connection& connection, BulkLock* lock);

// Makes the copy of the vocabulary that the searches judge their criteria
// on, when the file lacks it and has words, in one write transaction that
// reads the words and stores it. Skipped (left to a later writer; the
// searches judge the words themselves meanwhile) on a connection that may
// not write or has a transaction open, while a bulk load is at work, and
// when another writer holds the file for more than a moment.
void RefreshWordCopy(engine::Connection& connection);

// When `translated` (a statement in SQLite's dialect, without parameters)
// deletes every row of table `index`, empties it at once and sets
// *handled; otherwise leaves everything and sets *handled false.
Status EmptyIndexTable(engine::Connection& connection, const std::string& translated,
                       bool* handled);

// The SQL that counts the rows of `table`: for table `index` from the
// vocabulary when the file has it whole (`use_vocabulary`).
std::string CountRowsSql(engine::Connection& connection, std::string_view table,
                         bool use_vocabulary);

// True when the file holds the vocabulary of table `index` now, whole.
bool HasVocabulary(engine::Connection& connection);

// Fills *source for a table cursor on table `index` in the layout of
// numbers and returns true; false for any other table.
bool IndexTableSource(engine::Connection& connection, std::string_view table,
                      engine::TableSource* source);

// Opens the crosstab of `query` when it is one on table `index` and sets
// *handled; otherwise sets *handled false and leaves *crosstab. With
// `use_vocabulary` the criteria are judged once per distinct word, the
// matching pairs fetched by word number; otherwise every row is judged.
// The result is the same either way.
Status OpenIndexCrosstab(const std::shared_ptr<engine::Connection>& connection,
                         const std::string& table, const std::string& heading,
                         const std::string& pivot, const std::string& criteria,
                         bool use_vocabulary, std::unique_ptr<Crosstab>* crosstab, bool* handled);

// The writer's and the word list's paths, in either layout.
// The words of the pairs of `bestand`, each stored form once.
Status IndexWordsOfDocument(engine::Connection& connection, const std::string& bestand,
                            std::vector<std::string>* words);
// The numbers of word forms that AddIndexPairs met on one connection, so
// that it finds most words without looking them up by their form. The
// owner clears `numbers` after every other statement of the connection
// that may delete words or roll them back.
struct WordNumbers {
  SpellingNumbers numbers;
  std::int64_t data_version = -1;  // of the file when `numbers` was last used in a bulk load
  bool bulk = false;               // `numbers` was last used in a bulk load
};
// Adds the pairs (word, bestand) for `words`, in order, without checking
// whether they are there already. `bulk`: this connection holds the bulk
// lock (DeferWordIndexes).
Status AddIndexPairs(engine::Connection& connection, WordNumbers* known, bool bulk,
                     const std::string& bestand, const std::vector<std::string>& words);
// Deletes every pair whose word equals `word` (compared without regard to case).
Status DeleteIndexWord(engine::Connection& connection, std::string_view word);
// The time of each document's file as it was read (nanoseconds since 1970),
// beside the documents of the layout of numbers. A file without them (the
// earlier layout, or one the first writer could not yet give them) keeps
// none: the reads give nothing and recording does nothing.
bool HasDocumentTimes(engine::Connection& connection);
// Calls `each` with every document that has a recorded time.
Status ReadDocumentTimes(engine::Connection& connection,
                         const std::function<void(std::string_view bestand, std::int64_t modified)>& each);
// The recorded time of `bestand`, or std::nullopt.
Status ReadDocumentTime(engine::Connection& connection, const std::string& bestand,
                        std::optional<std::int64_t>* modified);
Status RecordDocumentTime(engine::Connection& connection, const std::string& bestand,
                          std::int64_t modified);
// Deletes every pair of `bestand` and, unless `keep_entry`, the document
// with its time; *deleted tells whether there was anything to delete.
Status DeleteIndexDocument(engine::Connection& connection, const std::string& bestand,
                           bool keep_entry, bool* deleted);
// A select of the words of table `index` in the order of its index woord,
// each stored form at least once (forms that compare equal lie together):
// all of them, or (`letter` one of A to Z) those that begin with it.
std::string IndexWordsSql(engine::Connection& connection, std::string_view letter);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_LAYOUT_H_
