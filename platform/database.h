// The database engine of the index: a small DAO-like layer on SQLite, the
// default and only store (the calls of platform/store.h, and those of
// platform/index/index_store.h that only table `index` has). The comments
// below add to those contracts what this engine does. The programs reach
// it through platform/store_factory.h; only the engine's own tests and
// tools name Database.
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

#include "platform/file_system.h"
#include "platform/index/index_store.h"
#include "platform/records.h"
#include "platform/status.h"
#include "platform/store.h"
#include "platform/unicode_words.h"

namespace quorvel::platform {

class Database final : public IndexStore {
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

  // Creates the database file `path` whole or not at all: made with Create
  // under the name path + ".creating" (removed first when a creation that
  // was killed left it), given its tables by `build`, closed, and linked
  // into place only then, so that a program killed half-way leaves no file
  // under `path`. Fails as Create does when a file of that name exists
  // (which is left as it is); with kPathNotFound when the folder is missing
  // or is no folder, and with the system's failure when it may not be
  // written (naming the folder); with build's failure, removing the
  // half-made file. Create's failures name `path`, not the temporary name.
  // A log or log index under `path` without its database (left by a
  // database that was deleted, which the engine would replay into the new
  // file) is removed before the file is linked into place.
  // The folder is checked and the file put in place through `files`.
  static Status CreateWhole(const std::string& path, std::string_view locale, int options,
                            const std::function<Status(IndexStore&)>& build,
                            FileSystem& files = FileSystem::Default());

  // Opens an existing database file, shared, for reading and writing (read
  // only when the file is write protected). Fails with kCouldNotFindFile for a
  // missing file and kNotAnIndexDatabase for a file that is not an SQLite
  // database holding the index tables (index, inhoud, verbodenwoord,
  // htmlcode) with their fields (an empty file, a folder, text, a damaged
  // database); the description names the file. Never creates the file and
  // never changes a file it refuses. A file whose table `index` holds its
  // rows itself (made by an earlier version) is converted here to the
  // layout that stores them as numbers (see platform/index/layout.h), in
  // one transaction that keeps every row; a file that lacks the pairs by
  // word or the word counts (left by a bulk load that never
  // ended: a crash, see DeferWordIndexes) gets them built, unless a bulk
  // load on the file is still at work. When that cannot be done (a
  // read-only file, another writer holding it past the busy timeout, no
  // right to make the lock file beside it) the file is used as it is:
  // searches give the same results, only slower.
  //
  // OpenMode::kShared leaves the file's log (path + "-wal", emptied) and its
  // log index (path + "-shm") in place when the connection closes, with the
  // file's own permissions, so that kReadOnly connections of accounts that
  // may not create files beside it can always open it.
  //
  // OpenMode::kReadOnly checks the file the same way but never changes it
  // and never creates a file; it needs no more than read permission on the
  // file, its folder, its log and its log index. Every write fails
  // (kEngineReadOnly). When the log is missing (an outside program such as
  // the sqlite3 shell removes it and its index when it closes the file
  // last) the file holds every commit and is read alone, under SQLite's
  // shared lock (ReadsMainFileAlone), and ConfirmRead tells afterwards
  // whether a writer may have changed it meanwhile. Fails when the log is
  // there but its index is missing (after a moment's wait for a writer
  // that is about to make it).
  static Status Open(const std::string& path, std::unique_ptr<Database>* database,
                     OpenMode mode = OpenMode::kShared);

  const std::string& path() const override { return path_; }

  // True for a kReadOnly database that reads its file without the log (see
  // OpenMode::kReadOnly).
  bool ReadsMainFileAlone() const;
  // The letters rule the index was made by, read when it was opened
  // (platform/index/letter_rule.h); its searches compare words by it.
  LetterRule letters() const override;
  // Records `rule` as the index's rule and compares by it from now on.
  // REQUIRES: inside the transaction that (re)makes the index by that rule.
  Status RecordLetterRule(LetterRule rule) override;
  // For a database that ReadsMainFileAlone: fails with kChangedWhileRead
  // when a writer may have changed the file since Open, so that nothing
  // read since then may be relied on: open the file again and read it
  // again (a writer that started keeps its log, which the next Open uses).
  // Call before Close; always ok for every other database.
  Status ConfirmRead() const override;
  bool ReadNeedsConfirming() const override { return ReadsMainFileAlone(); }

  // Creates the table of `definition` with its fields; afterwards
  // definition->AppendIndex creates indexes on it.
  Status AppendTableDef(TableDef* definition) override;

  // A table cursor on `table`, rows in storage order until SetIndex.
  Status OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) override;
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
                       std::unique_ptr<Recordset>* recordset) override;
  // Runs the crosstab `transform_sql`, which has the shape
  //   TRANSFORM First(T.pivot) AS name SELECT T.heading From [T]
  //   Where (criteria) GROUP BY T.heading ORDER BY T.heading PIVOT T.pivot
  // Criteria are evaluated as SQL over the table's columns. Rows whose
  // heading or pivot is Null take no part. A text not of this shape fails
  // with kSyntaxError; criteria SQLite refuses fail with its message.
  // On table `index` (heading bestand, pivot woord) the criteria are judged
  // once per distinct word, and the pairs of the words
  // that match are fetched by word number (few pairs) or met while the
  // documents are walked in `bestand` order (many), so the cost grows with
  // the words judged plus the pairs that match, and no more than a
  // document's pairs are held at once when most words match. The result is
  // the same either way.
  Status OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab) override;

  // Runs one statement that returns no rows (delete, update, insert); a text
  // with a second statement after the first fails with kSyntaxError.
  Status Execute(std::string_view sql, const std::vector<Value>& parameters = {}) override;

  // One transaction at a time per connection; CommitTrans makes all changes
  // since BeginTrans visible to other connections at once. BeginTrans takes
  // the write lock at once, waiting (busy timeout, 30 s) while another
  // connection writes. While a replacement is open, a transaction is a part
  // of it: CommitTrans keeps its changes for the replacement, Rollback
  // takes back only its own.
  Status BeginTrans() override;
  Status CommitTrans() override;
  Status Rollback() override;

  // Batches as Store describes them; BeginBatch takes the write lock as
  // BeginTrans does.
  Status BeginBatch() override;
  Status CommitBatch() override;
  bool BatchOpen() const override;

  // A replacement: every change from BeginReplacement on (emptying the
  // index and filling it again, document by document in transactions of
  // their own) reaches other connections as one change at
  // CommitReplacement; until then they see the file as it was before, and
  // a crash or RollbackReplacement leaves it so. Deferred word indexes
  // (DeferWordIndexes) are built inside it. BeginReplacement takes the write
  // lock as BeginTrans does. REQUIRES: no transaction open. The commit fails
  // (and changes nothing) while a transaction is open inside it, and when
  // the engine rolled the replacement back itself (a full disk).
  Status BeginReplacement() override;
  Status CommitReplacement() override;
  Status RollbackReplacement() override;
  bool ReplacementOpen() const override;

  // Closes the connection, after rolling back an open transaction,
  // restoring deferred word indexes (RestoreWordIndexes; a failure there is
  // left to the next Open) and making the word copy
  // (RefreshWordCopy). Recordsets and crosstabs still open keep the
  // underlying SQLite connection alive until they go, but every call on them
  // then fails with kDatabaseClosed. Also done by the destructor.
  Status Close() override;

  // Bulk loading of table `index`. A commit writes every page it changed
  // into the log; the pairs of one document lie together in the pairs and
  // in the pairs by document, but its words land all over the pairs by word
  // and the word counts, so with those in place each commit
  // writes many pages and the cost per document grows with the index.
  //
  // DeferWordIndexes: when table `index` holds no rows, drops the pairs by
  // word and the triggers that keep the word counts (in one transaction,
  // under an exclusive lock on the file path + "-bulk" that this connection
  // holds until RestoreWordIndexes) and sets *deferred. Pairs then go in
  // through the pairs by document alone. Meanwhile every search gives the
  // same results as before, by walking the documents. Leaves everything as
  // it is (*deferred false) when the table holds rows, the file is read
  // only, or another connection holds the lock; a failure also leaves the
  // file as it was. REQUIRES: no transaction open, or a replacement open
  // without one inside it: deferring and restoring are then part of the
  // replacement, and the lock is held until it ends.
  Status DeferWordIndexes(bool* deferred) override;
  // Builds the pairs by word, the counts and their triggers again, in one
  // transaction, and releases the lock. Does nothing when nothing was
  // deferred. On failure the file stays as it was (searches still correct,
  // only slower) and the next Open of the file, or Close, tries again.
  // REQUIRES: as DeferWordIndexes.
  Status RestoreWordIndexes() override;
  // Searches judge their criteria on the word copy that the file
  // keeps while the words stay as they are; a change of the words drops it.
  // Makes it again when the file lacks it, unless another writer is at
  // work (searches meanwhile judge the words themselves, as fast as before
  // the copy). For the end of whatever changed the words on a connection
  // that stays open; RestoreWordIndexes and Close do it as well.
  void RefreshWordCopy() override;
  // True between a DeferWordIndexes that deferred and RestoreWordIndexes.
  bool WordIndexesDeferred() const override;

  // The number of rows of `table`, as "SELECT Count(*) FROM table" gives
  // it. For table `index` it is read from the word counts when the file has
  // them whole, which does not walk the rows.
  Status CountRows(std::string_view table, std::int64_t* count) override;

  // The paths of the indexing run and the word list to table `index`.
  // They give the results the statements in their comments give, without
  // going through the view that table `index` is.
  //
  // The words of the rows of `bestand`, each stored form once, in no order
  // ("SELECT woord FROM index WHERE bestand = ?").
  Status IndexWordsOfDocument(const std::string& bestand, std::vector<std::string>* words) override;
  // Adds a row (word, bestand) for each of `words`, in order, without
  // looking whether it is there already ("INSERT INTO index (woord,
  // bestand) VALUES (?, ?)" for each).
  Status AddIndexPairs(const std::string& bestand, const std::vector<std::string>& words) override;
  // Deletes every row whose woord equals `word`, compared without regard
  // to case ("DELETE FROM index WHERE woord = ?").
  Status DeleteIndexWord(std::string_view word) override;
  // Deletes every row of `bestand` ("DELETE FROM index WHERE bestand = ?");
  // unless `keep_time`, its recorded time goes as well.
  Status DeleteIndexDocument(const std::string& bestand, bool keep_time) override;
  // The modification time recorded for a document's file (nanoseconds
  // since 1970), kept beside its rows. *kept is false when the file keeps
  // no times (made by an earlier version, and not yet given them by a
  // writer): then nothing is read or recorded.
  Status ReadDocumentTimes(
      const std::function<void(std::string_view bestand, std::int64_t time)>& each,
      bool* kept) override;
  Status ReadRecordedSizes(
      const std::function<void(std::string_view bestand, const Value& grootte)>& each) override;
  Status DocumentTimes(std::unordered_map<std::string, std::int64_t>* times, bool* kept) override;
  Status DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time, bool* kept) override;
  Status RecordDocumentTime(const std::string& bestand, std::int64_t time) override;
  // A snapshot of the words of table `index` in the order of its index
  // woord, each stored form at least once and the forms that compare equal
  // together: all words, or (`letter` "A" to "Z") those that begin with it
  // in either case. A `letter` other than those fails with kSyntaxError.
  Status OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words) override;

  // For tests and benchmarks: false makes OpenCrosstab judge every row of
  // table `index` and group the matching ones, and CountRows count the rows.
  void UseWordCounts(bool use) override;
  // True when the file holds the word counts of table `index` now, and
  // they are whole.
  bool HasWordCounts() const override;

 protected:
  Status AppendIndexToTable(const std::string& table, const IndexDef& index) override;

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl, std::string path);
  Status OpenTableCursor(std::string_view table, RecordsetType type,
                         std::unique_ptr<Recordset>* recordset);
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_DATABASE_H_

