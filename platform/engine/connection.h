// One SQLite connection of the database engine and what belongs to it:
// prepared statements kept for reuse, translated SQL texts, and the small
// helpers that read and bind values. Used only inside platform/: this is
// the one header besides the engine's own units that names SQLite types.
//
// Thread contract: a Connection belongs to the thread of its Database.
#ifndef QUORVEL_PLATFORM_ENGINE_CONNECTION_H_
#define QUORVEL_PLATFORM_ENGINE_CONNECTION_H_

#include <sqlite3.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel::platform::engine {

// How long a statement waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 30000;

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Compares as a column of that collation compares: NOCASE folds ASCII
// letters only. Returns -1, 0 or 1.
int CompareAs(bool no_case, std::string_view a, std::string_view b);

// The value of `column` of the current row: Null, a number or text.
Value ColumnValue(sqlite3_stmt* statement, int column);
// The text of `column` of the current row ("" for Null).
std::string ColumnText(sqlite3_stmt* statement, int column);
// The same text in the statement's own memory, valid until its next step,
// reset or finalize.
std::string_view ColumnView(sqlite3_stmt* statement, int column);
// Fields `first` to the last of the current row.
void ReadRow(sqlite3_stmt* statement, int first, std::vector<Value>* values);
// Binds `value` (a copy of its text) to parameter `position` (from 1).
int Bind(sqlite3_stmt* statement, int position, const Value& value);
// Binds `text` without a copy. REQUIRES: `text` outlives the statement's
// next reset.
int BindText(sqlite3_stmt* statement, int position, std::string_view text);

class Connection final {
 public:
  Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }

  // Every later call on the connection, and on recordsets that share it,
  // fails with kDatabaseClosed.
  void MarkClosed();
  Status CheckOpen(std::string_view operation) const;

  // The failure of `operation` that SQLite reported as `rc`.
  Status Error(std::string_view operation, int rc) const;

  // Runs `sql` (one or more statements that return no rows).
  Status Exec(std::string_view operation, const std::string& sql);

  // Prepares one statement; more text after it is refused (kSyntaxError).
  Status PrepareOwned(std::string_view operation, const std::string& sql,
                      OwnedStatement* statement);

  // Takes a prepared `sql` from the cache, or prepares it. Give it back with
  // Release; until then no one else uses it.
  Status Acquire(std::string_view operation, const std::string& sql, sqlite3_stmt** statement);
  void Release(const std::string& sql, sqlite3_stmt* statement);

  // The SQLite form of a statement of the programs' dialect, remembered,
  // because the same few statements come again for every word of a run.
  const std::string& Translate(std::string_view sql);

  // Counts writes through this connection, so cursors know when rows they
  // read ahead may be stale.
  std::uint64_t write_generation() const { return write_generation_; }
  void NoteWrite() { ++write_generation_; }

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
  bool ReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

  // Remembers which files the database and its log are, once both are open.
  void NoteFiles();

  // The rule the index's words were made by (platform/index/letter_rule.h);
  // under kUnicode the connection's LIKE compares the words' keys.
  LetterRule letters() const { return letters_; }
  Status UseLetterRule(LetterRule rule);

  // RestartLogIfOverrun tries again once the log has reached this size.
  std::int64_t log_restart_retry_bytes = 0;

 private:
  struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static FileIdentity Identify(const std::string& path);

  void FinalizeIdle();
  void RemoveOrphanedLog();

  sqlite3* db_;
  std::string path_;
  FileIdentity database_file_;
  FileIdentity log_file_;
  FileIdentity index_file_;
  bool closed_ = false;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  std::size_t idle_count_ = 0;
  std::unordered_map<std::string, std::string> translations_;
  std::uint64_t write_generation_ = 0;
  LetterRule letters_ = LetterRule::kAsciiLetters;
};

// A statement borrowed from the connection's cache for one scope.
class CachedStatement final {
 public:
  explicit CachedStatement(Connection* connection) : connection_(connection) {}
  ~CachedStatement() {
    if (statement_ != nullptr) connection_->Release(sql_, statement_);
  }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;

  Status Prepare(std::string_view operation, std::string sql) {
    sql_ = std::move(sql);
    return connection_->Acquire(operation, sql_, &statement_);
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  Connection* connection_;
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
};

// Binds `parameters` to the "?" of `statement` in order; fails with
// kTooFewParameters when their number differs.
Status BindAll(const Connection& connection, std::string_view operation,
               sqlite3_stmt* statement, const std::vector<Value>& parameters);

// A test of values of a row, which every connection's SQL can call as
// quorvel_test(?N, value, ...) with the test bound to ?N by BindRowTest: 1
// when it holds for the values, 0 when not. A statement that tests each row
// this way stays inside the engine from row to row; the test may keep what
// it needs of a row as well. It may throw std::bad_alloc (the statement
// then fails as out of memory), nothing else.
using RowTest = std::function<bool(sqlite3_value** values, int count)>;
// Binds `test` to parameter `position`; it must outlive every step.
int BindRowTest(sqlite3_stmt* statement, int position, const RowTest* test);
// A value of a test's row as text (a blob's bytes; "" for Null).
std::string_view ArgumentText(sqlite3_value* value);

// Opens the existing file `path` with SQLite, for reading and writing or
// (OpenMode::kReadOnly) only for reading, and sets what every connection of
// ours needs (busy timeout, the dialect's LIKE, the file map). Creates
// nothing. `main_file_alone` (with kReadOnly, under a MainFileRead) reads
// the file without its log and takes no locks.
Status OpenConnection(const std::string& path, OpenMode mode,
                      std::shared_ptr<Connection>* connection, bool main_file_alone = false);

// Makes the connection leave the log and its index in place when it is the
// last to close (see OpenMode::kShared).
void KeepLogFiles(Connection& connection);

// Puts the file in WAL mode with synchronous NORMAL.
Status UseWal(Connection& connection);

// Reads through a map of the file, or (`map` false) through read calls.
void MapFile(Connection& connection, bool map);

// Starts the log anew when readers have kept it from being reset and it
// has grown past a few times its limit. REQUIRES: no transaction open.
void RestartLogIfOverrun(Connection& connection);

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_CONNECTION_H_
