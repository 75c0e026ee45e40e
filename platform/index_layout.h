// The layout of the index tables inside an index database, and everything
// that knows it: the schema an index database must hold, the vocabulary of
// table `index` with its triggers, the planner hints, the bulk load that
// defers the word indexes, the repair of a file that lacks any of them,
// and the ways searches, counts and emptying use them. The generic engine
// (platform/engine/) knows nothing of these tables; the Database facade
// asks this unit whenever a statement or a table is one of them.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_LAYOUT_H_
#define QUORVEL_PLATFORM_INDEX_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bulk_lock.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// True for the tables this unit keeps for itself: statements and cursors
// of the programs never see them.
bool IsLayoutTable(std::string_view name);

// Checks that the open file holds the index tables with their fields;
// fails with kNotAnIndexDatabase (naming the file and why) when it does
// not. Changes nothing.
Status CheckIndexSchema(engine::Connection& connection);

// Called once table `table` was created with its fields (`has_word_field`:
// one of them is `woord`): the word table gets its vocabulary and triggers.
// REQUIRES: inside a transaction or savepoint.
Status TableCreated(engine::Connection& connection, std::string_view table, bool has_word_field);
// Called once an index on `table` was created: the word table's indexes
// get their planner hints. REQUIRES: inside a transaction or savepoint.
Status IndexCreated(engine::Connection& connection, std::string_view table);

// Gives a file opened for writing what searches rely on when it lacks any
// of it (see Database::Open). Never fails: what cannot be done is left.
void RepairIndexFile(engine::Connection& connection);

// Database::DeferWordIndexes and RestoreWordIndexes; `lock` is the
// connection's bulk lock.
Status DeferWordIndexes(engine::Connection& connection, BulkLock* lock, bool* deferred);
Status RestoreWordIndexes(engine::Connection& connection, BulkLock* lock);

// When `translated` (a statement in SQLite's dialect, without parameters)
// deletes every row of table `index` and the vocabulary is there, empties
// the table and its vocabulary at once and sets *handled; otherwise leaves
// everything and sets *handled false.
Status EmptyIndexTable(engine::Connection& connection, const std::string& translated,
                       bool* handled);

// The SQL that counts the rows of `table`: for table `index` from the
// vocabulary when the file has it whole (`use_vocabulary`).
std::string CountRowsSql(engine::Connection& connection, std::string_view table,
                         bool use_vocabulary);

// True when the file holds the vocabulary of table `index` now.
bool HasVocabulary(engine::Connection& connection);

// The plan of a crosstab on table `index` with pivot `woord`, worked out
// on the vocabulary. `criteria` (SQL over the table's columns, qualified
// by `quoted_table`) is judged once per distinct word. Sets *empty when no
// word matches; otherwise, when few rows match, *sql to a select of the
// matching rows through the word index and *words to the words bound to
// its "?" in order. Leaves *sql empty when walking the table is cheaper or
// the vocabulary cannot judge the criteria.
struct CrosstabPlanInput {
  std::string table;          // stored name of the table
  std::string pivot;          // stored name of the pivot field
  std::string quoted_table;   // the table's name as the criteria qualify it
  std::string criteria;       // "1" for none
  std::string select;         // SELECT heading, pivot FROM table AS quoted_table
  std::string pivot_column;   // quoted_table.pivot
  std::string not_null;       // " AND heading IS NOT NULL AND pivot IS NOT NULL"
  std::string order;          // " ORDER BY heading, rowid"
};
Status PlanWordCrosstab(engine::Connection& connection, const CrosstabPlanInput& input,
                        bool* empty, std::string* sql, std::vector<std::string>* words);
// True when PlanWordCrosstab applies to a crosstab of `table` with pivot `pivot`.
bool IsWordCrosstab(engine::Connection& connection, std::string_view table,
                    std::string_view pivot);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_LAYOUT_H_
