// The layout of the index tables inside an index database, and the probes
// of the schema that every file of this folder asks. The generic engine
// (platform/engine/) knows nothing of these tables; the Database facade asks
// this folder whenever a statement, a cursor or a definition concerns table
// `index`.
//
// The pairs of table `index` are stored as numbers:
//   documents(number, bestand)   one row per document; bestand unique, exact
//   words(number, woord, uses)   one row per exact form of a word, with the
//                                number of pairs that hold it (the
//                                word counts); woord compares NOCASE
//   pairs(word, document, woordID)  one row per pair, in the order added
// `index` is a view over them with the columns woord (NOCASE), bestand
// (exact) and woordID, and INSTEAD OF triggers that give insert, update and
// delete through it their meaning on a table; `index_rows` is the same view
// with the pair's number first, for table cursors. Every trigger is plain
// SQL, so an outside tool (the sqlite3 shell) may use the view as well.
//
// A file made before this layout (table `index` itself holds the rows,
// beside an optional vocabulary table) is converted the first time a
// connection that may write opens it (platform/index/conversion.h); a
// reader that cannot write uses it as it is, and every function of this
// folder serves both.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_LAYOUT_H_
#define QUORVEL_PLATFORM_INDEX_LAYOUT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
struct TableSource;
}  // namespace engine

// True for the tables and views this folder keeps for itself: statements
// and cursors of the programs never open them by name.
bool IsLayoutTable(std::string_view name);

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

// The SQL that counts the rows of `table`: for table `index` from the
// word counts when the file has them whole (`use_word_counts`).
std::string CountRowsSql(engine::Connection& connection, std::string_view table,
                         bool use_word_counts);

// True when the file holds the word counts of table `index` now, whole (a
// file of the earlier layout: its vocabulary table).
bool HasWordCounts(engine::Connection& connection);

// Fills *source for a table cursor on table `index` in the layout of
// numbers and returns true; false for any other table.
bool IndexTableSource(engine::Connection& connection, std::string_view table,
                      engine::TableSource* source);

// The probes of the schema, for the files of this folder (beside
// engine::SchemaHas).
// True when table `index` is the view of the layout of numbers.
bool HasNumbersLayout(engine::Connection& connection);
// True when the pairs are numbered by document (see QUORVEL_PAIRS_OF); an
// earlier file of numbers kept each pair's document beside it, and is
// converted by the first writer that opens it. Asked of the schema SQLite
// holds, without a statement: the writer asks it for every batch of pairs.
bool PairsNumberedByDocument(engine::Connection& connection);
// True when the documents keep the time of their file (a file of numbers
// made before they did gets the column from the first writer that opens it).
bool KeepsDocumentTimes(engine::Connection& connection);
// True when the words in order stand deferred by a bulk load.
bool WordsInOrderDeferred(engine::Connection& connection);
// True when the pairs by word, the words in order and the counts are there
// (a bulk load, or a crash during one, leaves them out).
bool CountsComplete(engine::Connection& connection);
// True when a file of the earlier layout has its vocabulary table whole.
bool VocabularyComplete(engine::Connection& connection);
// The highest document number, which is about the number of documents:
// they are numbered as they come. 0 when there are none.
std::size_t LastDocument(engine::Connection& connection);

// Runs `statements` in order; the first failure ends it.
Status ExecAll(engine::Connection& connection, std::string_view operation,
               const std::vector<const char*>& statements);
// Drops the triggers that keep the word counts.
Status DropCountTriggers(engine::Connection& connection, std::string_view operation);
// Creates the views of table `index` and their triggers.
Status CreateIndexViews(engine::Connection& connection, std::string_view operation);
// Creates the tables, views and triggers, without the secondary indexes.
Status CreateNumbersLayout(engine::Connection& connection, std::string_view operation);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_LAYOUT_H_
