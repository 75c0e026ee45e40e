#include "platform/index/bulk_load.h"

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
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/names_copy_store.h"
#include "platform/index/word_copy.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::Connection;
using engine::TableExists;

namespace {

// While the pairs by word are built over every pair, SQLite sorts them in
// runs of the page cache's size (KiB), then merges them. Small runs sort
// fastest: large ones cost up to three times as much, and helper threads
// gain nothing on them.
constexpr int kBuildCacheKib = 2000;
constexpr int kBuildThreads = 0;
constexpr int kDefaultCacheKib = 2000;  // SQLite's default
// The page cache of a bulk load (KiB): enough for the words and their forms
// of a large site.
constexpr int kBulkCacheKib = 65536;

}  // namespace

Status BuildCounts(Connection& connection) {
  const std::string operation = "build the word indexes";
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBuildCacheKib) +
                                       "; PRAGMA threads = " + std::to_string(kBuildThreads) + ";");
  Status status = connection.Exec(operation, kPairsByWordDdl);
  if (status.ok() && WordsInOrderDeferred(connection)) {
    status = connection.Exec(operation, "DROP INDEX " + QuoteName(kWordsInOrder) + ";");
    if (status.ok()) status = connection.Exec(operation, kWordsInOrderDdl);
  }
  if (status.ok()) status = DropCountTriggers(connection, operation);
  if (status.ok()) status = connection.Exec(operation, kRecount);
  if (status.ok()) {
    status = ExecAll(connection, operation,
                     {kCountTriggers[0], kCountTriggers[1], kCountTriggers[2]});
  }
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kDefaultCacheKib) +
                                       "; PRAGMA threads = 0;");
  return status;
}

Status DeferWordIndexes(Connection& connection, BulkLock* lock, bool in_replacement,
                        bool* deferred) {
  *deferred = false;
  const std::string operation = "defer the word indexes";
  if (lock->held()) {
    *deferred = true;
    return Status();
  }
  if (connection.InTransaction() != in_replacement) {
    return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                              (in_replacement ? ": the replacement is gone"
                                                              : ": a transaction is open"));
  }
  if (connection.ReadOnly() || !HasNumbersLayout(connection)) return Status();
  // Taken before the file changes and let go only once it is whole again.
  if (!lock->TryAcquire(connection.path())) return Status();
  // Inside a replacement the change is part of it: readers keep the
  // indexes of the index they see until it commits.
  Status status = connection.Exec(operation, in_replacement ? "SAVEPOINT quorvel_defer;"
                                                            : "BEGIN IMMEDIATE;");
  if (!status.ok()) {
    lock->Release();
    return status;
  }
  bool empty = false;
  {
    CachedStatement any(&connection);
    status = any.Prepare(operation, "SELECT 1 FROM \"pairs\" LIMIT 1");
    if (status.ok()) {
      const int rc = sqlite3_step(any.get());
      if (rc == SQLITE_DONE) {
        empty = true;
      } else if (rc != SQLITE_ROW) {
        status = connection.Error(operation, rc);
      }
    }
  }
  if (status.ok() && empty) status = DropCountTriggers(connection, operation);
  // Nor does each new word drop the copy: there is none until the end.
  if (status.ok() && empty) status = DropWordCopy(connection, operation);
  if (status.ok() && empty) status = DropNamesCopy(connection, operation);
  if (status.ok() && empty) {
    status = connection.Exec(operation, "DROP INDEX IF EXISTS " + QuoteName(kPairsByWord) + ";");
  }
  // Each new word would dirty a page of its own in the words in order.
  if (status.ok() && empty && SchemaHas(connection, "index", kWordsInOrder) &&
      !WordsInOrderDeferred(connection)) {
    status = connection.Exec(operation, kWordsInOrderDeferredDdl);
  }
  if (status.ok() && empty) {
    status = connection.Exec(operation, in_replacement ? "RELEASE quorvel_defer;" : "COMMIT;");
  }
  if (!status.ok() || !empty) {
    if (in_replacement) {
      (void)connection.Exec(operation, "ROLLBACK TO quorvel_defer; RELEASE quorvel_defer;");
    } else if (connection.InTransaction()) {
      (void)connection.Exec(operation, "ROLLBACK;");
    }
    lock->Release();
    return status;
  }
  connection.NoteWrite();
  // The load reads little but the pages it writes and the words it finds
  // by their form: a map would keep every page it touched in the process's
  // memory, while a page cache that holds the words saves a read for each.
  engine::MapFile(connection, false);
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBulkCacheKib) + ";");
  *deferred = true;
  return Status();
}

Status RestoreWordIndexes(Connection& connection, BulkLock* lock, bool in_replacement) {
  const std::string operation = "restore the word indexes";
  if (!lock->held()) return Status();
  if (connection.InTransaction() != in_replacement) {
    return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                              (in_replacement ? ": the replacement is gone"
                                                              : ": a transaction is open"));
  }
  Status status = connection.Exec(operation, in_replacement ? "SAVEPOINT quorvel_restore;"
                                                            : "BEGIN IMMEDIATE;");
  if (status.ok() && !CountsComplete(connection)) status = BuildCounts(connection);
  if (status.ok() && TableExists(connection, kWordCopyTable)) {
    status = CreateWordCopyLayout(connection, operation);
    if (status.ok()) status = StoreWordCopy(connection);
  }
  if (status.ok() && TableExists(connection, kNamesCopyTable)) {
    status = CreateNamesCopyLayout(connection, operation);
    if (status.ok()) status = StoreNamesCopy(connection);
  }
  if (status.ok()) {
    status = connection.Exec(operation, in_replacement ? "RELEASE quorvel_restore;" : "COMMIT;");
  }
  if (!status.ok()) {
    if (in_replacement) {
      (void)connection.Exec(operation, "ROLLBACK TO quorvel_restore; RELEASE quorvel_restore;");
    } else if (connection.InTransaction()) {
      (void)connection.Exec(operation, "ROLLBACK;");
    }
    return status;  // still held: Close tries again, and after this process the next Open
  }
  connection.NoteWrite();
  // Inside a replacement the file is whole only once it commits: the lock
  // stays until then (EndBulkLoad).
  if (!in_replacement) EndBulkLoad(connection, lock);
  return Status();
}

void EndBulkLoad(Connection& connection, BulkLock* lock) {
  lock->Release();
  engine::MapFile(connection, true);
  engine::RestartLogIfOverrun(connection);
}

}  // namespace quorvel::platform
