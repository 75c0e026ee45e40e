/*
 * Packs the rows of "words" into one stored value and looks after the table and triggers around
 * it, passing a single layout constant to the shared kept-copy functions. RefreshWordCopy brings
 * its own transaction: it checks whether there is work, takes the bulk lock, begins, and then
 * stores both copies. The other functions that write begin and commit nothing here, so their
 * caller does.
 */
#include "platform/index/word_copy.h"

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
#include "platform/index/bulk_lock.h"
#include "platform/index/kept_copy.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/names_copy_store.h"
#include "platform/index/word_copy_format.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::Connection;
using engine::TableExists;

namespace {

// How long the refresh waits for another writer before it
// leaves that to a later one (ms).
constexpr int kWordCopyWaitMs = 50;

// True when the word copy is there to be read.
bool HasWordCopy(Connection& connection) {
  // A failed prepare, as when the table does not exist, reads as no copy; no error reaches the
  // caller.
  CachedStatement any(&connection);
  return any.Prepare("read the copy of the words", "SELECT 1 FROM \"words_copy\" WHERE one = 1")
             .ok() &&
         sqlite3_step(any.get()) == SQLITE_ROW;
}

}  // namespace

constexpr KeptCopyLayout kWordCopyLayout{kWordCopyTable, kWordCopyDdl, kWordCopyTriggers,
                                         kWordCopyTriggerNames};

Status StoreWordCopy(Connection& connection) {
  const std::string operation = "store the copy of the words";
  if (HasWordCopy(connection)) return Status();
  CachedStatement words(&connection);
  // The order is required: the writer refuses a number not above the last, so 5 followed by 3
  // would leave no copy at all.
  Status status =
      words.Prepare(operation, "SELECT number, uses, woord FROM \"words\" ORDER BY number");
  if (!status.ok()) return status;
  WordCopyWriter writer;
  bool any = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(words.get())) == SQLITE_ROW) {
    // One refused word gives up the whole copy with an OK status, since a copy lacking a word
    // would hide it from searches. The type is tested before the text is read because SQLite
    // converts other types on reading.
    if (sqlite3_column_type(words.get(), 2) != SQLITE_TEXT ||
        !writer.Add(sqlite3_column_int64(words.get(), 0), sqlite3_column_int64(words.get(), 1),
                    ColumnText(words.get(), 2))) {
      return Status();
    }
    any = true;
  }
  // The loop also ends on an error, and the words read so far must not be stored as if they were
  // all.
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  // Without this, an empty table would store a valid copy of 17 bytes: the 16-byte header and one
  // NUL.
  if (!any) return Status();
  return StoreKeptCopy(connection, kWordCopyLayout, operation, writer.Finish());
}

// True when the file has the table of the word copy and every
// trigger that keeps it.
bool HasWordCopyLayout(Connection& connection) {
  return HasKeptCopyLayout(connection, kWordCopyLayout);
}

Status CreateWordCopyLayout(Connection& connection, std::string_view operation) {
  return CreateKeptCopyLayout(connection, kWordCopyLayout, operation, KeptRows::kEmptied);
}

Status DropWordCopy(Connection& connection, std::string_view operation) {
  return DropKeptCopy(connection, kWordCopyLayout, operation);
}

void RefreshWordCopy(Connection& connection) {
  const std::string operation = "store the copy of the words";
  // One missing copy is enough to go on; StoreWordCopy returns at once if its own is there.
  if (connection.ReadOnly() || connection.InTransaction() || !HasNumbersLayout(connection) ||
      !HasWordCopyLayout(connection) ||
      (HasWordCopy(connection) && !NamesCopyMissing(connection))) {
    return;
  }
  {
    CachedStatement any(&connection);
    if (!any.Prepare(operation, "SELECT 1 FROM \"words\" LIMIT 1").ok() ||
        sqlite3_step(any.get()) != SQLITE_ROW) {
      return;
    }
  }
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  // The short wait covers only BEGIN IMMEDIATE, which asks for the write lock at once. The usual
  // timeout is put back before the status is tested, so a failed begin cannot leave the short one
  // behind.
  sqlite3_busy_timeout(connection.db(), kWordCopyWaitMs);
  Status status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  sqlite3_busy_timeout(connection.db(), engine::kBusyTimeoutMs);
  if (!status.ok()) return;
  // Incomplete counts skip only the words; the status stays OK and the names are still stored.
  if (CountsComplete(connection)) status = StoreWordCopy(connection);
  if (status.ok()) status = StoreNamesCopy(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  // A COMMIT that fails can leave the transaction open, so it is rolled back too.
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
  connection.NoteWrite();
}

}  // namespace quorvel::platform
