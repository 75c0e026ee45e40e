// What a store of the index must offer: the engine-independent line that
// the programs reach the index through. SQLite (platform/database.h) is the
// default and only engine; a database server may implement the same
// interface. The paths that only table `index` has are added by IndexStore
// (platform/index/index_store.h), which is what the programs open.
//
// What stays generic, above every store:
//  - The dialect of the programs' SQL. Statements, selects and criteria are
//    given in the dialect the programs were written in ("Delete * FROM
//    index", "[Index]", "index.bestand", TRANSFORM ... PIVOT); each store
//    turns it into its own (platform/sql_translate.h gives the tokens and
//    the TRANSFORM shape; the SQLite store translates it to SQLite's).
//  - The LIKE pattern language (platform/like_pattern.h): * ? # [list]
//    [!list], without regard to case; % and _ are ordinary characters. A
//    store runs LIKE with exactly these results, whatever its own LIKE does.
//  - The criteria of the searches, built in common/ from the search words;
//    their literals have their apostrophes doubled, and they are the only
//    SQL text built from input. Every other value goes in as a parameter.
//  - Comparison: text fields compare without regard to case (seek, =, LIKE,
//    ORDER BY, GROUP BY), except fields named `bestand`, which compare
//    exactly.
//
// What every call may rely on:
//  - Failure: a Status with a number (platform/failure_numbers.h; an engine
//    maps its own errors into the range kEngineErrorBase gives it) and a
//    description that names the operation and the file or server. A call
//    that fails leaves what it was asked to change unchanged, unless its
//    contract says otherwise. After Close every call fails with
//    kDatabaseClosed, also on recordsets and crosstabs still open.
//  - What readers see: every select, cursor and crosstab reads committed
//    data as one commit left it (a document is seen with all of its pairs
//    or none), plus the connection's own uncommitted changes. A reader
//    never waits for a writer; two writers wait for each other (for up to
//    30 s) instead of failing.
//  - Transactions: one at a time per connection (BeginTrans takes the write
//    lock at once); a replacement (BeginReplacement) holds transactions of
//    its own, which reach other connections only at CommitReplacement.
//
// Opening and creating go through platform/store_factory.h, which picks
// the engine by the store's name: Create makes a new store whole or not at
// all and fails with kDatabaseExists when there is one; Open fails with
// kCouldNotFindFile when there is none and with kNotAnIndexDatabase when
// it does not hold the index tables (index, inhoud, verbodenwoord,
// htmlcode with their fields), and never changes a store it refuses.
//
// Thread contract: a store and its recordsets belong to one thread.
#ifndef QUORVEL_PLATFORM_STORE_H_
#define QUORVEL_PLATFORM_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/records.h"
#include "platform/status.h"

namespace quorvel::platform {

class Store;

// How a program opens a store.
enum class OpenMode {
  // Shared with other connections, for reading and writing; read only
  // when the store may not be written by this account (every write then
  // fails with an engine failure number).
  kShared,
  // Only ever reads: changes nothing, makes nothing, needs no more than the
  // right to read, and sees each commit of a writer elsewhere whole. Every
  // write fails with an engine failure number and changes nothing. Reads
  // may have to be confirmed afterwards (Store::ReadNeedsConfirming).
  kReadOnly,
};

// A table definition, built step by step as DAO builds one: create fields
// and append them, append the definition to a store (which creates the
// table), then create and append indexes (each created in the store as it
// is appended).
class TableDef final {
 public:
  explicit TableDef(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  // True once Store::AppendTableDef created the table.
  bool appended() const { return store_ != nullptr; }

  FieldDef CreateField(std::string field_name, FieldType type) const {
    return {std::move(field_name), type};
  }
  void AppendField(FieldDef field) { fields_.push_back(std::move(field)); }
  IndexDef CreateIndex(std::string index_name) const { return {std::move(index_name), {}, false}; }
  // Creates `index` on the table in the store the definition was appended
  // to. Fails with kNotSupported before the definition was appended, with
  // kNoFields for an index without fields, with kDatabaseClosed once that
  // store is closed. REQUIRES: that store still exists.
  Status AppendIndex(const IndexDef& index);

 private:
  friend class Store;
  std::string name_;
  std::vector<FieldDef> fields_;
  Store* store_ = nullptr;  // set by the store's AppendTableDef; not owned
};

class Store {
 public:
  virtual ~Store() = default;

  // The file (or the server's database) the store was opened on, as given.
  virtual const std::string& path() const = 0;

  // Creates the table of `definition` with its fields; definition's
  // AppendIndex then creates indexes on it. A definition of table `index`
  // with woord, bestand, woordID makes whatever the store keeps the pairs
  // in. Fails with kNoFields for a table without fields, kNotSupported for
  // a name the store keeps for itself or a definition appended already.
  virtual Status AppendTableDef(TableDef* definition) = 0;

  // A table cursor on `table`, rows in storage order until SetIndex; fails
  // with kTableNotFound for a table the programs do not have.
  virtual Status OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) = 0;
  // A dynaset or snapshot of `sql` (a select in the programs' dialect, or a
  // bare table name) with `parameters` bound to its "?" in order (fails
  // with kTooFewParameters when their number differs). Rows come in the
  // order the select asks for. Only a select over one table without
  // DISTINCT or GROUP BY is updatable; other edits fail with kNotUpdatable.
  virtual Status OpenRecordset(std::string_view sql, RecordsetType type,
                               const std::vector<Value>& parameters,
                               std::unique_ptr<Recordset>* recordset) = 0;
  // The crosstab of a TRANSFORM First(T.pivot) ... SELECT T.heading FROM
  // [T] WHERE (criteria) GROUP BY T.heading ORDER BY T.heading PIVOT
  // T.pivot: one row per heading in ascending order with its non-Null pivot
  // values; rows whose heading or pivot is Null take no part. Rows stream.
  // A text of another shape fails with kSyntaxError, an unknown field with
  // kUnknownField. On table `index` the result is that of judging every
  // row, however the store reads it.
  virtual Status OpenCrosstab(std::string_view transform_sql,
                              std::unique_ptr<Crosstab>* crosstab) = 0;
  // Runs one statement that returns no rows; a second statement after the
  // first fails with kSyntaxError. "DELETE FROM index" empties table
  // `index` whole.
  virtual Status Execute(std::string_view sql, const std::vector<Value>& parameters = {}) = 0;
  // The rows of `table`, as "SELECT Count(*) FROM table" gives them.
  virtual Status CountRows(std::string_view table, std::int64_t* count) = 0;

  // One transaction per connection: CommitTrans makes its changes visible
  // to other connections at once, Rollback takes them back. BeginTrans
  // fails with kNotSupported while one is open; CommitTrans and Rollback
  // fail with kNoTransaction while none is.
  virtual Status BeginTrans() = 0;
  virtual Status CommitTrans() = 0;
  virtual Status Rollback() = 0;

  // A replacement: every change from BeginReplacement on reaches other
  // connections as one change at CommitReplacement; until then they see
  // the store as it was, and a crash or RollbackReplacement leaves it so.
  // Transactions inside it keep their changes for it. REQUIRES: no
  // transaction open at the start; the commit fails (changing nothing)
  // while one is open inside it or when the engine ended it by itself.
  virtual Status BeginReplacement() = 0;
  virtual Status CommitReplacement() = 0;
  virtual Status RollbackReplacement() = 0;
  virtual bool ReplacementOpen() const = 0;

  // A batch: the transactions from BeginBatch to CommitBatch are its parts
  // (CommitTrans keeps a part's changes for the batch, Rollback takes back
  // only the part's own), and other connections see them all at once at
  // CommitBatch; a crash before it loses them all, a failed CommitBatch
  // takes them all back. A writer that makes each part one whole document
  // commits less often, and every reader still sees whole documents.
  // REQUIRES: no transaction open at BeginBatch. Inside a replacement both
  // do nothing. Close commits an open batch after taking back an open part.
  // A store that does not group transactions commits each part on its own:
  // that is what these defaults do (BatchOpen stays false).
  virtual Status BeginBatch() { return Status(); }
  virtual Status CommitBatch() { return Status(); }
  virtual bool BatchOpen() const { return false; }

  // For a store opened for reading only: fails with kChangedWhileRead when
  // what was read since the open may not be whole (open it again and read
  // it again). Always ok for a store whose reads are always whole. Call
  // before Close.
  virtual Status ConfirmRead() const = 0;
  // True when ConfirmRead may fail for this connection: a caller then holds
  // back what it made of its reads until ConfirmRead succeeded. False for
  // a store whose reads are always whole.
  virtual bool ReadNeedsConfirming() const = 0;

  // Rolls back an open transaction or replacement, ends a bulk load, and
  // closes; also done by the destructor.
  virtual Status Close() = 0;

 protected:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // TableDef::AppendIndex on a definition appended to this store, after it
  // checked that it was. Fails as that call says.
  virtual Status AppendIndexToTable(const std::string& table, const IndexDef& index) = 0;
  // For AppendTableDef: records that `definition` was appended to `store`.
  static void MarkAppended(TableDef* definition, Store* store) { definition->store_ = store; }

 private:
  friend class TableDef;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_STORE_H_
