// The state of a Database (platform/database.h) behind its interface, shared
// by the files that implement it: database.cpp (the generic calls) and
// platform/index/index_store.cpp (the paths of table `index`).
#ifndef QUORVEL_PLATFORM_DATABASE_IMPL_H_
#define QUORVEL_PLATFORM_DATABASE_IMPL_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/engine/main_file_read.h"
#include "platform/failure_numbers.h"
#include "platform/index/bulk_lock.h"
#include "platform/index/writer.h"

namespace quorvel::platform {

using engine::Connection;

// The open connection a call of Database works on, or why there is none.
class LiveConnection final {
 public:
  LiveConnection(Status status, Connection* connection)
      : status_(std::move(status)), connection_(connection) {}

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // REQUIRES: ok().
  Connection& operator*() const { return *connection_; }

 private:
  Status status_;
  Connection* connection_;
};

struct Database::Impl {
  // Null once the database is closed.
  std::shared_ptr<Connection> connection;
  // Held while this connection has the word indexes deferred.
  BulkLock bulk_lock;
  // Held while a reader reads the file without its log.
  std::unique_ptr<engine::MainFileRead> main_file_read;
  bool use_word_counts = true;
  WordNumbers word_numbers;  // of AddIndexPairs
  bool replacing = false;    // a replacement is open
  bool batching = false;     // a batch is open (never beside a replacement)
  bool in_part = false;      // a transaction is open inside either
  bool built = false;        // the word indexes it deferred are built in it

  // A transaction is then a part of the replacement or the batch.
  bool Grouped() const { return replacing || batching; }

  // Fails once the engine has rolled an open replacement or batch back by
  // itself: a write now would go straight into the file, without what the
  // group held before.
  Status CheckReplacement(std::string_view operation, const std::string& path) const {
    if (Grouped() && !connection->InTransaction()) {
      return Status::Failure(kNoTransaction,
                             std::string(operation) + " in " + path +
                                 (replacing ? ": the replacement was rolled back"
                                            : ": the batch was rolled back"));
    }
    return Status();
  }

  // The connection for `operation`, the first step of every call:
  //   const LiveConnection live = impl_->Live(operation, path_);
  //   if (!live.ok()) return live.status();
  // Fails with kDatabaseClosed once the database is closed, else as the
  // connection's CheckOpen does.
  LiveConnection Live(std::string_view operation, const std::string& path) const {
    if (!connection) {
      return LiveConnection(
          Status::Failure(kDatabaseClosed,
                          std::string(operation) + ": the database " + path + " is closed"),
          nullptr);
    }
    return LiveConnection(connection->CheckOpen(operation), connection.get());
  }
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_DATABASE_IMPL_H_
