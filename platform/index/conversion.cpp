#include "platform/index/conversion.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/index/bulk_load.h"
#include "platform/index/bulk_lock.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/names_copy_store.h"
#include "platform/index/word_copy.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::Connection;
using engine::TableExists;

namespace {

// Turns a file of the earlier layout into the layout of numbers, keeping
// every row: documents and words are numbered in the order their first row
// was added, and the pairs keep the order of the rows. REQUIRES: inside a
// transaction; table `index` is a table.
Status ConvertToNumbers(Connection& connection) {
  const std::string operation = "convert the index to numbers";
  Status status = connection.Exec(operation, kTablesDdl);
  if (status.ok()) {
    status = connection.Exec(
        operation,
        "INSERT INTO \"documents\"(bestand) SELECT bestand FROM \"index\" "
        "WHERE bestand IS NOT NULL GROUP BY bestand COLLATE BINARY ORDER BY min(rowid);"
        "INSERT INTO \"words\"(woord, uses) SELECT woord, count(*) FROM \"index\" "
        "WHERE woord IS NOT NULL GROUP BY woord COLLATE BINARY ORDER BY min(rowid);"
        "INSERT INTO \"pairs\"(pair, word, woordID) "
        "SELECT (coalesce(d.number, 0) << 32) + row_number() OVER "
        "(PARTITION BY coalesce(d.number, 0) ORDER BY i.rowid) - 1, w.number, i.woordID "
        "FROM \"index\" AS i "
        "LEFT JOIN \"words\" AS w ON w.woord = i.woord COLLATE BINARY "
        "LEFT JOIN \"documents\" AS d ON d.bestand = i.bestand ORDER BY 1;");
  }
  if (status.ok()) {
    status = connection.Exec(operation,
                             "DROP TRIGGER IF EXISTS \"vocabulary_insert\";"
                             "DROP TRIGGER IF EXISTS \"vocabulary_delete\";"
                             "DROP TRIGGER IF EXISTS \"vocabulary_update\";"
                             "DROP TABLE IF EXISTS \"vocabulary\";"
                             "DROP TABLE \"index\";");
  }
  if (status.ok()) status = CreateIndexViews(connection, operation);
  if (status.ok()) {
    status = ExecAll(connection, operation, {kWordsInOrderDdl, kPairsByDocumentDdl});
  }
  if (status.ok()) status = BuildCounts(connection);
  if (status.ok()) status = CreateWordCopyLayout(connection, operation);
  return status;
}

// Turns a file whose pairs kept their document beside them into pairs
// numbered by document, keeping every pair and the order of each
// document's pairs. REQUIRES: inside a transaction.
Status NumberPairsByDocument(Connection& connection) {
  const std::string operation = "number the pairs by document";
  const bool by_word = SchemaHas(connection, "index", kPairsByWord);
  const bool by_document = SchemaHas(connection, "index", kPairsByDocument);
  Status status = connection.Exec(
      operation,
      "DROP VIEW \"index\"; DROP VIEW \"index_rows\";"
      "CREATE TABLE \"pairs.numbered\"(pair INTEGER PRIMARY KEY, word INTEGER, woordID INTEGER);"
      "INSERT INTO \"pairs.numbered\"(pair, word, woordID) "
      "SELECT (coalesce(document, 0) << 32) + row_number() OVER "
      "(PARTITION BY coalesce(document, 0) ORDER BY rowid) - 1, word, woordID FROM \"pairs\" "
      "ORDER BY 1;"
      "DROP TABLE \"pairs\"; ALTER TABLE \"pairs.numbered\" RENAME TO \"pairs\";");
  if (status.ok()) status = CreateIndexViews(connection, operation);
  if (status.ok() && by_document) status = connection.Exec(operation, kPairsByDocumentDdl);
  // Without the pairs by word (a bulk load's crash) the counts are left to
  // the repair, as they were.
  if (status.ok() && by_word) status = BuildCounts(connection);
  return status;
}

// True when the view `index` shows the numbers of the pairs as its rowid
// (in a file made before it did, its rowid is Null).
bool IndexViewHasRowid(Connection& connection) {
  return engine::SchemaAnswers(connection,
                               "SELECT 1 FROM pragma_table_info('index') WHERE name = 'rowid'");
}

// Makes the views and their triggers anew. REQUIRES: inside a transaction.
Status RemakeViews(Connection& connection) {
  const std::string operation = "give table index its rowid";
  Status status = connection.Exec(operation, "DROP VIEW \"index\"; DROP VIEW \"index_rows\";");
  if (status.ok()) status = CreateIndexViews(connection, operation);
  return status;
}

// When `needed` holds, runs `step` in a transaction that takes the write
// lock at once, if `needed` still holds under the lock (another program may
// have done it meanwhile). A failure rolls it back and leaves it to a later
// open.
template <typename Needed, typename Step>
void RepairWhen(Connection& connection, std::string_view operation, Needed needed, Step step) {
  if (!needed()) return;
  if (connection.Exec(operation, "BEGIN IMMEDIATE;").ok()) {
    Status status;
    if (needed()) status = step();
    if (status.ok()) status = connection.Exec(operation, "COMMIT;");
    if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
  }
  connection.NoteWrite();
}

}  // namespace

void PrepareIndexFile(Connection& connection) {
  if (connection.ReadOnly()) return;
  RepairWhen(
      connection, "convert the index to numbers",
      [&connection] { return TableExists(connection, kIndexName); },
      [&connection] { return ConvertToNumbers(connection); });
  RepairWhen(
      connection, "add the documents' times",
      [&connection] { return HasNumbersLayout(connection) && !KeepsDocumentTimes(connection); },
      [&connection] { return connection.Exec("add the documents' times", kDocumentTimesDdl); });
  RepairWhen(
      connection, "number the pairs by document",
      [&connection] {
        return HasNumbersLayout(connection) && !PairsNumberedByDocument(connection);
      },
      [&connection] { return NumberPairsByDocument(connection); });
  RepairWhen(
      connection, "give table index its rowid",
      [&connection] { return HasNumbersLayout(connection) && !IndexViewHasRowid(connection); },
      [&connection] { return RemakeViews(connection); });
  const auto incomplete = [&connection] {
    return HasNumbersLayout(connection) && !CountsComplete(connection);
  };
  const auto without_copy = [&connection] {
    return HasNumbersLayout(connection) && !HasWordCopyLayout(connection);
  };
  const auto without_names_copy = [&connection] {
    return HasNumbersLayout(connection) && !HasNamesCopyLayout(connection);
  };
  if (!incomplete() && !without_copy() && !without_names_copy()) return;
  // A bulk load still at work holds the lock and is left alone.
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  RepairWhen(connection, "repair the index database", incomplete,
             [&connection] { return BuildCounts(connection); });
  RepairWhen(connection, "add the copy of the words", without_copy, [&connection] {
    return CreateWordCopyLayout(connection, "add the copy of the words");
  });
  RepairWhen(connection, "add the copy of the names", without_names_copy, [&connection] {
    return CreateNamesCopyLayout(connection, "add the copy of the names");
  });
}

}  // namespace quorvel::platform
