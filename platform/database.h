// The database engine of the index: a small DAO-like layer on SQLite.
//
// A database file keeps the name the programs give it (Quorvel.mdb); its
// content is an SQLite database in WAL mode, so readers in other processes
// see committed rows while one writer works, and with a busy timeout two
// writers wait for each other instead of failing.
//
// SQL text passed to this layer is in the dialect the programs were written
// for: "Delete * FROM index", "SELECT * FROM index WHERE woord LIKE 'A*'",
// "[Index]", "index.bestand". The layer turns it into SQLite's dialect
// (TranslateSql in sql_translate.h) before it runs it. LIKE uses the pattern language of that
// dialect (see like_pattern.h): * ? # [list] [!list], without regard to
// case; % and _ are ordinary characters. Text columns declared through this
// layer compare without regard to case (COLLATE NOCASE) unless the field is
// named `bestand`, which compares exactly (file names on Linux differ by case).
//
// Values always go in as bound parameters ("?" in the SQL text); the only SQL
// text built from input is criteria whose literals have their apostrophes
// doubled by the caller.
//
// Thread contract: a Database and its recordsets belong to one thread.
// No SQLite type appears in this header.
#ifndef QUORVEL_PLATFORM_DATABASE_H_
#define QUORVEL_PLATFORM_DATABASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/status.h"

namespace quorvel::platform {

// The failure numbers of this layer are listed in platform/failure_numbers.h.

// DAO field type codes.
enum class FieldType { kLong = 4, kText = 10 };

// A field value: Null, a whole number, or text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
inline bool IsNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }
// The text of a value: "" for Null, the decimal form of a number.
std::string ValueText(const Value& value);

struct FieldDef {
  std::string name;
  FieldType type = FieldType::kText;
};

struct IndexDef {
  std::string name;
  std::vector<FieldDef> fields;
  bool unique = false;

  FieldDef CreateField(std::string field_name) const { return {std::move(field_name)}; }
  void AppendField(FieldDef field) { fields.push_back(std::move(field)); }
};

class Database;

// A table definition, built step by step as DAO builds one: create fields and
// append them, append the definition to the database (which creates the
// table), then create and append indexes (each created in the database as it
// is appended).
class TableDef final {
 public:
  explicit TableDef(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const std::vector<FieldDef>& fields() const { return fields_; }

  FieldDef CreateField(std::string field_name, FieldType type) const {
    return {std::move(field_name), type};
  }
  void AppendField(FieldDef field) { fields_.push_back(std::move(field)); }
  IndexDef CreateIndex(std::string index_name) const { return {std::move(index_name), {}, false}; }
  // REQUIRES: the definition has been appended to a database that is still open.
  Status AppendIndex(const IndexDef& index);

 private:
  friend class Database;
  std::string name_;
  std::vector<FieldDef> fields_;
  Database* database_ = nullptr;  // set by Database::AppendTableDef; not owned
};

enum class RecordsetType {
  kTable,    // a table cursor: current index, Seek, AddNew/Edit/Delete/Update
  kDynaset,  // an updatable select over one table: Edit/Delete/Update of its rows, AddNew
  kSnapshot  // a read-only select
};

// A cursor over rows. Fields are numbered from 0 in the order of the table
// or of the select list. A recordset must be destroyed before its database.
class Recordset {
 public:
  virtual ~Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // True when there is no current row (past the last row, or no rows).
  virtual bool AtEnd() const = 0;
  virtual Status MoveFirst() = 0;
  virtual Status MoveNext() = 0;
  virtual Status MoveLast() = 0;
  // The number of rows, as DAO gives it after MoveLast: all rows of the
  // table or select.
  virtual Status RecordCount(long* count) = 0;

  virtual int FieldCount() const = 0;
  virtual std::string FieldName(int position) const = 0;
  // The current row's field; Null when there is no current row.
  virtual Value Field(int position) const = 0;
  virtual Value Field(std::string_view name) const = 0;

  // Table cursors only: makes `index_name` (an index appended through
  // TableDef::AppendIndex) the current index; rows then come in its order.
  virtual Status SetIndex(std::string_view index_name) = 0;
  // Table cursors only: finds the first row, in current-index order, whose
  // indexed field equals `key` (compared as the column compares). On no
  // match NoMatch() is true and there is no current row.
  virtual Status Seek(std::string_view key) = 0;
  virtual bool NoMatch() const = 0;

  // Editing: AddNew starts a new row (all fields Null), Edit the current row;
  // SetField changes the pending row; Update writes it; Delete removes the
  // current row at once. An added row is visible to the next seek and query
  // of the same connection. Snapshots refuse all four.
  virtual Status AddNew() = 0;
  virtual Status Edit() = 0;
  virtual Status SetField(std::string_view name, Value value) = 0;
  virtual Status Update() = 0;
  virtual Status Delete() = 0;

 protected:
  Recordset() = default;
};

// The crosstab of a select: one row per distinct row heading (ascending),
// with the pivot values that the heading's rows hold. Rows stream: a large
// result is never held in memory at once.
class Crosstab {
 public:
  virtual ~Crosstab() = default;
  Crosstab(const Crosstab&) = delete;
  Crosstab& operator=(const Crosstab&) = delete;

  virtual bool AtEnd() const = 0;
  virtual Status MoveNext() = 0;
  // Field 0 of the current row: the row heading (for the index: `bestand`).
  virtual const std::string& RowHeading() const = 0;
  // The non-Null pivot fields of the current row (fields 1 to n-1 that hold
  // a value), each once, in column order. Column order is the order of the
  // distinct pivot values compared as the pivot column compares.
  virtual const std::vector<std::string>& RowValues() const = 0;

  // Marks of a pivot value: bit b of block b / 64 set when the value has
  // property b, for a caller that needs only which properties a row's
  // values have, not the values themselves.
  using ValueMarks = std::vector<std::uint64_t>;
  // Fills *marks (`blocks` blocks, zeroed) for `value`. Values that compare
  // equal as the pivot column compares must get the same marks.
  using MarkValue = std::function<void(const std::string& value, ValueMarks* marks)>;
  // From the current row on, RowMarks() is the OR of mark(value) over the
  // row's pivot values and RowValues() is empty; the rows stay the same.
  // Returns false and changes nothing when this crosstab cannot do that
  // cheaper than its caller could from RowValues().
  virtual bool UseMarks(const MarkValue& mark, std::size_t blocks) {
    (void)mark;
    (void)blocks;
    return false;
  }
  // The marks of the current row after UseMarks returned true.
  virtual const ValueMarks& RowMarks() const {
    static const ValueMarks none;
    return none;
  }

 protected:
  Crosstab() = default;
};

// How Database::Open opens a file.
enum class OpenMode {
  // Shared, for reading and writing (read only when the file is write
  // protected). The connection leaves the file's log (path + "-wal", emptied)
  // and its log index (path + "-shm") in place when it closes, with the
  // file's own permissions, so that kReadOnly connections of accounts that
  // may not create files beside it can always open it.
  kShared,
  // Only ever reads: changes nothing on disk, never creates a file, and
  // needs no more than read permission on the file, its folder, its log and
  // its log index. It reads while a kShared connection in another process
  // writes, and sees each commit whole. Every write fails (kEngineErrorBase
  // + 8). When the log is missing (an outside program such as the sqlite3
  // shell removes it and its index when it closes the file last) the file
  // holds every commit and is read alone, under SQLite's shared lock, and
  // ConfirmRead tells afterwards whether a writer may have changed it
  // meanwhile. Fails when the log is there but its index is missing (after
  // a moment's wait for a writer that is about to make it).
  kReadOnly,
};

class Database final {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Creates a new, empty database file with the given locale and format
  // options. The options are recorded in the file header (user_version); the
  // locale is accepted as given and not stored: every comparison follows the
  // collation of its column (see above). Fails, touching nothing, when a file
  // of that name exists (kDatabaseExists) or the folder is missing (kFileNotFound);
  // a failure after the file was made removes it again. The new database is
  // open in *database.
  static Status Create(const std::string& path, std::string_view locale, int options,
                       std::unique_ptr<Database>* database);

  // Opens an existing database file, shared, for reading and writing (read
  // only when the file is write protected). Fails with kCouldNotFindFile for a
  // missing file and kNotAnIndexDatabase for a file that is not an SQLite
  // database holding the index tables (index, inhoud, verbodenwoord,
  // htmlcode) with their fields (an empty file, a folder, text, a damaged
  // database); the description names the file. Never creates the file and
  // never changes a file it refuses. A file whose table `index` holds its
  // rows itself (made by an earlier version) is converted here to the
  // layout that stores them as numbers (see platform/index_layout.h), in
  // one transaction that keeps every row; a file that lacks the pairs by
  // word or the counts of the vocabulary (left by a bulk load that never
  // ended: a crash, see DeferWordIndexes) gets them built, unless a bulk
  // load on the file is still at work. When that cannot be done (a
  // read-only file, another writer holding it past the busy timeout, no
  // right to make the lock file beside it) the file is used as it is:
  // searches give the same results, only slower. OpenMode::kReadOnly checks
  // the file the same way but never changes it.
  static Status Open(const std::string& path, std::unique_ptr<Database>* database,
                     OpenMode mode = OpenMode::kShared);

  const std::string& path() const { return path_; }

  // True for a kReadOnly database that reads its file without the log (see
  // OpenMode::kReadOnly).
  bool ReadsMainFileAlone() const;
  // For a database that ReadsMainFileAlone: fails with kChangedWhileRead
  // when a writer may have changed the file since Open, so that nothing
  // read since then may be relied on: open the file again and read it
  // again (a writer that started keeps its log, which the next Open uses).
  // Call before Close; always ok for every other database.
  Status ConfirmRead() const;

  // Creates the table of `definition` with its fields; afterwards
  // definition->AppendIndex creates indexes on it.
  Status AppendTableDef(TableDef* definition);

  // A table cursor on `table`, rows in storage order until SetIndex.
  Status OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset);
  // A dynaset or snapshot of `sql` (a select in the dialect above, or a bare
  // table name), with `parameters` bound to its "?" in order (fails with
  // kTooFewParameters when their number differs). A snapshot reads its rows
  // as it moves and holds no lock once past its last row; a dynaset reads
  // its rows and their keys when it opens, so editing through it never waits
  // for its own reading. Only a select over one table without DISTINCT or
  // GROUP BY is updatable; others fail edits with kNotUpdatable. A table
  // name opens a cursor over the whole table in storage order.
  Status OpenRecordset(std::string_view sql, RecordsetType type,
                       const std::vector<Value>& parameters,
                       std::unique_ptr<Recordset>* recordset);
  // Runs the crosstab `transform_sql`, which has the shape
  //   TRANSFORM First(T.pivot) AS name SELECT T.heading From [T]
  //   Where (criteria) GROUP BY T.heading ORDER BY T.heading PIVOT T.pivot
  // Criteria are evaluated as SQL over the table's columns. Rows whose
  // heading or pivot is Null take no part. A text not of this shape fails
  // with kSyntaxError; criteria SQLite refuses fail with its message.
  // On table `index` (heading bestand, pivot woord) the criteria are judged
  // once per distinct word of the vocabulary, and the pairs of the words
  // that match are fetched by word number (few pairs) or met while the
  // documents are walked in `bestand` order (many), so the cost grows with
  // the words judged plus the pairs that match, and no more than a
  // document's pairs are held at once when most words match. The result is
  // the same either way.
  Status OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab);

  // Runs one statement that returns no rows (delete, update, insert); a text
  // with a second statement after the first fails with kSyntaxError.
  Status Execute(std::string_view sql, const std::vector<Value>& parameters = {});

  // One transaction at a time per connection; CommitTrans makes all changes
  // since BeginTrans visible to other connections at once. BeginTrans takes
  // the write lock at once, waiting (busy timeout, 30 s) while another
  // connection writes. While a replacement is open, a transaction is a part
  // of it: CommitTrans keeps its changes for the replacement, Rollback
  // takes back only its own.
  Status BeginTrans();
  Status CommitTrans();
  Status Rollback();

  // A replacement: every change from BeginReplacement on (emptying the
  // index and filling it again, document by document in transactions of
  // their own) reaches other connections as one change at
  // CommitReplacement; until then they see the file as it was before, and
  // a crash or RollbackReplacement leaves it so. Deferred word indexes
  // (DeferWordIndexes) are built inside it. BeginReplacement takes the write
  // lock as BeginTrans does. REQUIRES: no transaction open. The commit fails
  // (and changes nothing) while a transaction is open inside it, and when
  // the engine rolled the replacement back itself (a full disk).
  Status BeginReplacement();
  Status CommitReplacement();
  Status RollbackReplacement();
  bool ReplacementOpen() const;

  // Closes the connection, after rolling back an open transaction,
  // restoring deferred word indexes (RestoreWordIndexes; a failure there is
  // left to the next Open) and making the copy of the vocabulary
  // (RefreshWordCopy). Recordsets and crosstabs still open keep the
  // underlying SQLite connection alive until they go, but every call on them
  // then fails with kDatabaseClosed. Also done by the destructor.
  Status Close();

  // Bulk loading of table `index`. A commit writes every page it changed
  // into the log; the pairs of one document lie together in the pairs and
  // in the pairs by document, but its words land all over the pairs by word
  // and the counts of the vocabulary, so with those in place each commit
  // writes many pages and the cost per document grows with the index.
  //
  // DeferWordIndexes: when table `index` holds no rows, drops the pairs by
  // word and the triggers that count the vocabulary (in one transaction,
  // under an exclusive lock on the file path + "-bulk" that this connection
  // holds until RestoreWordIndexes) and sets *deferred. Pairs then go in
  // through the pairs by document alone. Meanwhile every search gives the
  // same results as before, by walking the documents. Leaves everything as
  // it is (*deferred false) when the table holds rows, the file is read
  // only, or another connection holds the lock; a failure also leaves the
  // file as it was. REQUIRES: no transaction open, or a replacement open
  // without one inside it: deferring and restoring are then part of the
  // replacement, and the lock is held until it ends.
  Status DeferWordIndexes(bool* deferred);
  // Builds the pairs by word, the counts and their triggers again, in one
  // transaction, and releases the lock. Does nothing when nothing was
  // deferred. On failure the file stays as it was (searches still correct,
  // only slower) and the next Open of the file, or Close, tries again.
  // REQUIRES: as DeferWordIndexes.
  Status RestoreWordIndexes();
  // Searches judge their criteria on a copy of the vocabulary that the file
  // keeps while the words stay as they are; a change of the words drops it.
  // Makes it again when the file lacks it, unless another writer is at
  // work (searches meanwhile judge the words themselves, as fast as before
  // the copy). For the end of whatever changed the words on a connection
  // that stays open; RestoreWordIndexes and Close do it as well.
  void RefreshWordCopy();
  // True between a DeferWordIndexes that deferred and RestoreWordIndexes.
  bool WordIndexesDeferred() const;

  // The number of rows of `table`, as "SELECT Count(*) FROM table" gives
  // it. For table `index` it is read from the vocabulary when the file has
  // it whole, which does not walk the rows.
  Status CountRows(std::string_view table, std::int64_t* count);

  // The paths of the indexing run and the word list to table `index`.
  // They give the results the statements in their comments give, without
  // going through the view that table `index` is.
  //
  // The words of the rows of `bestand`, each stored form once, in no order
  // ("SELECT woord FROM index WHERE bestand = ?").
  Status IndexWordsOfDocument(const std::string& bestand, std::vector<std::string>* words);
  // Adds a row (word, bestand) for each of `words`, in order, without
  // looking whether it is there already ("INSERT INTO index (woord,
  // bestand) VALUES (?, ?)" for each).
  Status AddIndexPairs(const std::string& bestand, const std::vector<std::string>& words);
  // Deletes every row whose woord equals `word`, compared without regard
  // to case ("DELETE FROM index WHERE woord = ?").
  Status DeleteIndexWord(std::string_view word);
  // Deletes every row of `bestand` ("DELETE FROM index WHERE bestand = ?");
  // unless `keep_time`, its recorded time goes as well.
  Status DeleteIndexDocument(const std::string& bestand, bool keep_time);
  // The modification time recorded for a document's file (nanoseconds
  // since 1970), kept beside its rows. *kept is false when the file keeps
  // no times (made by an earlier version, and not yet given them by a
  // writer): then nothing is read or recorded.
  Status DocumentTimes(std::unordered_map<std::string, std::int64_t>* times, bool* kept);
  Status DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time, bool* kept);
  Status RecordDocumentTime(const std::string& bestand, std::int64_t time);
  // A snapshot of the words of table `index` in the order of its index
  // woord, each stored form at least once and the forms that compare equal
  // together: all words, or (`letter` "A" to "Z") those that begin with it
  // in either case. A `letter` other than those fails with kSyntaxError.
  Status OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words);

  // For tests and benchmarks: false makes OpenCrosstab judge every row of
  // table `index` and group the matching ones, and CountRows count the rows.
  void UseVocabulary(bool use);
  // True when the file holds the vocabulary of table `index` now, with
  // counts that are whole.
  bool HasVocabulary() const;

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl, std::string path);
  Status OpenTableCursor(std::string_view table, RecordsetType type,
                         std::unique_ptr<Recordset>* recordset);
  friend class TableDef;

  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_DATABASE_H_
