// Conversion of files of earlier layouts, and the repair of a file on open.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_CONVERSION_H_
#define QUORVEL_PLATFORM_INDEX_CONVERSION_H_

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// Done by Database::Open on a connection that may write: converts a file of
// the earlier layout, and gives a file what searches rely on when it lacks
// any of it (left by a bulk load that never ended). Never fails: what
// cannot be done now (another writer holds the file longer than the busy
// timeout, a bulk load is at work) is left to a later open, and meanwhile
// the file is used as it is.
void PrepareIndexFile(engine::Connection& connection);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_CONVERSION_H_
