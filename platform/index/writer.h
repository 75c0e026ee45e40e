// The writer's and the word list's paths to table `index`, in either
// layout: batches of pairs, the numbers of words, deleting a word or a
// document, emptying the table, and the documents' times.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_WRITER_H_
#define QUORVEL_PLATFORM_INDEX_WRITER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index/spelling_numbers.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// When `translated` (a statement in SQLite's dialect, without parameters)
// deletes every row of table `index`, empties it at once and sets
// *handled; otherwise leaves everything and sets *handled false.
Status EmptyIndexTable(engine::Connection& connection, const std::string& translated,
                       bool* handled);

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

#endif  // QUORVEL_PLATFORM_INDEX_WRITER_H_
