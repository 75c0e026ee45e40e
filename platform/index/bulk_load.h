// The bulk load of table `index`: the word indexes and the counts deferred
// while an empty index fills, and built once at its end.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_BULK_LOAD_H_
#define QUORVEL_PLATFORM_INDEX_BULK_LOAD_H_

#include "platform/index/bulk_lock.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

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

// Builds the pairs by word and the words in order (when a bulk load
// deferred them), makes the word counts and their triggers: each in one
// statement over every pair, far cheaper than pair by pair.
// REQUIRES: inside a transaction.
Status BuildCounts(engine::Connection& connection);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_BULK_LOAD_H_
