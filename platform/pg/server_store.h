// The index kept by a PostgreSQL server: the calls of platform/store.h and
// platform/index/index_store.h on a database that one indexer writes and
// many web searches read. The comments below add to those contracts what
// this store does.
//
// The store is named by a connection address in libpq's forms (see
// server_address.h); one that holds a password is refused. The database
// itself is the administrator's (made with its roles and grants beforehand);
// the store makes the index tables in it (server_layout.h) as the indexer
// makes the file, and the indexer's role needs the right to create them
// there.
//
// Readers and writers: a store opened for reading only reads everything in
// one read-only, repeatable-read transaction taken at the open, so a search
// sees one snapshot and every write fails (kEngineReadOnly). BeginTrans and
// BeginReplacement take the store's write lock (an advisory lock of the
// server), waiting up to 30 s for another writer (then kEngineBusy); a
// replacement is one server transaction and the transactions inside it are
// savepoints.
//
// Failures of the server have numbers of their own (failure_numbers.h:
// kServerUnreachable, kServerDatabaseNotFound, kServerAccessDenied,
// kServerConnectionLost, kServerError); their descriptions hold the
// server's whole message, for standard error and the log, and are never
// meant for a web page.
//
// Thread contract: a store and its recordsets belong to one thread. No
// libpq type appears in this header.
#ifndef QUORVEL_PLATFORM_PG_SERVER_STORE_H_
#define QUORVEL_PLATFORM_PG_SERVER_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/database.h"
#include "platform/index/index_store.h"
#include "platform/records.h"
#include "platform/status.h"
#include "platform/store.h"

namespace quorvel::platform::pg {

class Session;
struct SqlCall;


class ServerStore final : public IndexStore {
 public:
  ~ServerStore() override;

  // Connects to `address` and prepares the database for the index tables,
  // which AppendTableDef then makes. Fails with kDatabaseExists when the
  // database holds an index table already, and with the server's failures.
  static Status Create(const std::string& address, std::unique_ptr<ServerStore>* store);
  // Connects to `address`. Fails with kCouldNotFindFile when the database
  // holds none of the index tables (the indexer then makes them), with
  // kNotAnIndexDatabase when it lacks some of them or their fields, and
  // with the server's failures; changes nothing.
  static Status Open(const std::string& address, std::unique_ptr<ServerStore>* store,
                     OpenMode mode = OpenMode::kShared);

  const std::string& path() const override { return address_; }
  // A server store's reads are one snapshot: whole as soon as they are made.
  bool ReadNeedsConfirming() const override { return false; }

  Status AppendTableDef(TableDef* definition) override;
  Status OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) override;
  Status OpenRecordset(std::string_view sql, RecordsetType type, const std::vector<Value>& parameters,
                       std::unique_ptr<Recordset>* recordset) override;
  Status OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab) override;
  Status Execute(std::string_view sql, const std::vector<Value>& parameters = {}) override;
  Status CountRows(std::string_view table, std::int64_t* count) override;

  Status BeginTrans() override;
  Status CommitTrans() override;
  Status Rollback() override;
  Status BeginReplacement() override;
  Status CommitReplacement() override;
  Status RollbackReplacement() override;
  bool ReplacementOpen() const override { return replacement_open_; }
  // A batch is one transaction of the server under the write lock, and its
  // parts are savepoints in it.
  Status BeginBatch() override;
  Status CommitBatch() override;
  bool BatchOpen() const override { return batch_open_; }
  // Always ok: every read is whole.
  Status ConfirmRead() const override;
  Status Close() override;

  Status IndexWordsOfDocument(const std::string& bestand, std::vector<std::string>* words) override;
  Status AddIndexPairs(const std::string& bestand, const std::vector<std::string>& words) override;
  Status DeleteIndexWord(std::string_view word) override;
  Status DeleteIndexDocument(const std::string& bestand, bool keep_time) override;
  // The store always keeps times (*kept true).
  Status DocumentTimes(std::unordered_map<std::string, std::int64_t>* times, bool* kept) override;
  Status DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time,
                      bool* kept) override;
  Status RecordDocumentTime(const std::string& bestand, std::int64_t time) override;
  Status OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words) override;

  // The bulk load: DeferWordIndexes drops the pairs by word (where each
  // new pair's entry lands anywhere) when table `index` is empty, under the
  // store's bulk lock, a lock of the server that this connection holds
  // until RestoreWordIndexes builds the index again over all pairs at once.
  // Searches meanwhile read the pairs without it: the same results, slower.
  // A connection that ends before (a crash) lets the lock go with it, and
  // the next writer's Open builds the index unless another connection
  // holds the lock. Inside a transaction nothing is dropped: an index
  // dropped there would hold every reader of the store until it commits.
  // So a replacement of an empty store drops the index as it begins, and
  // the load inside it defers; the restore is then part of the
  // replacement, and the lock is held until the replacement ends (one that
  // does not commit builds the index again). A replacement of a store
  // with pairs defers nothing. There is no vocabulary or copy of it to
  // keep; searches judge the words on the server.
  Status DeferWordIndexes(bool* deferred) override;
  Status RestoreWordIndexes() override;
  bool WordIndexesDeferred() const override { return deferred_; }
  void RefreshWordCopy() override {}
  bool HasWordCounts() const override { return false; }
  void UseWordCounts(bool) override {}

 protected:
  Status AppendIndexToTable(const std::string& table, const IndexDef& index) override;

 private:
  ServerStore(std::shared_ptr<Session> session, std::string address, bool read_only);
  static Status Connect(std::string_view operation, const std::string& address, bool read_only,
                        std::shared_ptr<Session>* session);
  Status Writable(std::string_view operation) const;
  // Tells the session whether a transaction is open, for the statements of
  // recordsets.
  void TrackTransaction();
  // Begins the server's transaction and takes the write lock in it.
  Status BeginLocked(std::string_view operation);
  // Runs `work` in a savepoint when a transaction is open (a failed
  // statement would end the server's transaction), else in a transaction
  // of its own unless it is `one_statement`, so that a call that fails
  // changes nothing.
  Status Atomically(std::string_view operation, const std::function<Status()>& work,
                    bool one_statement = false);
  // As Atomically, for statements that need no answer before the next:
  // all of them, and the savepoint or transaction around them, go to the
  // server in one round trip.
  Status AtomicallyAll(std::string_view operation, const std::vector<SqlCall>& statements);
  // Builds the pairs by word when the table lacks them, in a transaction
  // of its own under the write lock.
  Status BuildPairsByWord(std::string_view operation);
  // For a writer's Open: the pairs by word that a bulk load that never
  // ended left out, built unless a bulk load holds its lock; a failure
  // leaves the store as it is (correct, only slower).
  void CompleteEndedBulkLoad();
  // Takes the bulk lock and drops the pairs by word when table `index` is
  // empty, in a transaction of its own; leaves both when not.
  Status DropPairsByWordWhenEmpty(std::string_view operation);
  // At the end of a replacement: the pairs by word built where the
  // replacement did not keep them, and the bulk lock let go.
  void EndReplacementLoad(bool committed);

  std::shared_ptr<Session> session_;
  std::string address_;
  bool read_only_;
  bool transaction_open_ = false;
  bool replacement_open_ = false;
  bool batch_open_ = false;
  // AppendTableDef made table `index` as the store's own layout, which has
  // what the indexes of its definition stand for.
  bool index_layout_made_ = false;
  // Between a DeferWordIndexes that deferred and the RestoreWordIndexes
  // that built the index again.
  bool deferred_ = false;
  // The bulk lock is held: from a deferral to the restore, or to the end
  // of the replacement the restore was part of.
  bool bulk_locked_ = false;
};

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_SERVER_STORE_H_
