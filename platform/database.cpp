#include "platform/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/like_pattern.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

std::string ValueText(const Value& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

namespace {

constexpr int kBusyTimeoutMs = 30000;
// Rows a table cursor reads ahead in one statement. Each read is a fresh
// statement run to its end, so a cursor never holds a read lock between calls.
constexpr int kPageRows = 64;
constexpr std::size_t kMaxIdleStatements = 96;
constexpr std::size_t kMaxTranslations = 256;
// The vocabulary plan of a crosstab fetches the matching rows word by word
// through the word index and sorts them, at about twelve times the cost per
// row of walking the document index in order (measured on 5 million rows):
// past one row in twelve the walk is cheaper.
constexpr double kVocabularyPlanShare = 12.0;
// At most this many matching words are bound into the row query (SQLite
// allows 32,766 parameters); more go the walking way.
constexpr std::size_t kMaxBoundWords = 20000;
constexpr int kApplicationId = 0x51564C31;  // "QVL1" in the file header

// The index schema, known here so that Open can tell an index database from
// any other SQLite file.
struct KnownTable {
  std::string_view name;
  std::vector<std::string_view> fields;
};
const KnownTable kIndexSchema[] = {
    {"index", {"woord", "bestand", "woordID"}},
    {"inhoud", {"bestand", "grootte"}},
    {"verbodenwoord", {"noway"}},
    {"htmlcode", {"html"}},
};

// Fields of this name hold file names, which differ by case on Linux: they
// compare exactly. Every other text field compares without regard to case.
constexpr std::string_view kExactTextField = "bestand";

// The word vocabulary: one row per distinct word (exact form) of table
// `index` with the number of rows that hold it, kept by triggers. The word
// column compares like index.woord (NOCASE), so criteria give the same
// verdict on a vocabulary row as on each index row of that exact form; the
// key is exact, so every form is there to be judged.
constexpr std::string_view kWordTable = "index";
constexpr std::string_view kWordField = "woord";
constexpr char kVocabularyTable[] = "vocabulary";
constexpr char kVocabularyDdl[] =
    "CREATE TABLE IF NOT EXISTS \"vocabulary\"("
    "woord TEXT COLLATE NOCASE NOT NULL, uses INTEGER NOT NULL, "
    "PRIMARY KEY (woord COLLATE BINARY)) WITHOUT ROWID;";
constexpr char kVocabularyInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_insert\" AFTER INSERT ON \"index\" "
    "WHEN new.woord IS NOT NULL BEGIN "
    "INSERT INTO \"vocabulary\"(woord, uses) VALUES (new.woord, 1) "
    "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;";
constexpr char kVocabularyDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_delete\" AFTER DELETE ON \"index\" "
    "WHEN old.woord IS NOT NULL BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; END;";
constexpr char kVocabularyUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_update\" AFTER UPDATE OF woord ON \"index\" "
    "WHEN old.woord IS NOT new.woord COLLATE BINARY BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; "
    "INSERT INTO \"vocabulary\"(woord, uses) SELECT new.woord, 1 WHERE new.woord IS NOT NULL "
    "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;";
// How much of the file a connection reads through a map (Open).
constexpr char kMapFile[] = "PRAGMA mmap_size = 1073741824;";

// The triggers that keep the vocabulary; it is complete only with all three.
constexpr const char* kVocabularyTriggers[] = {"vocabulary_insert", "vocabulary_delete",
                                               "vocabulary_update"};

// While the word index and the vocabulary are built, each over every row,
// SQLite sorts the rows in runs of the page cache's size (KiB), each run in
// a helper thread, then merges them. Measured on 9 million rows: 8 to 10 s
// with four threads and runs of 32 MB, 25 s in one thread with one run
// held in a cache of 256 MB.
constexpr int kBuildCacheKib = 32768;
constexpr int kBuildThreads = 4;
constexpr int kDefaultCacheKib = 2000;  // SQLite's default

// Planner hints for table `index`. Without them SQLite may answer
// "woord = ? AND bestand = ?" (asked once per word a run reads) through the
// word index, which for a common word holds a row for almost every
// document; the document index holds at most one row per word of one
// document. Real statistics would not help: they record averages, and the
// average word has fewer rows than the average document.
struct PlannerHint {
  std::string_view field;
  const char* stat;
};
constexpr PlannerHint kPlannerHints[] = {{"woord", "1000000 1000"}, {"bestand", "1000000 20"}};

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool IsBlankTail(const char* tail) {
  if (tail == nullptr) return true;
  for (; *tail != '\0'; ++tail) {
    if (!(*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r' || *tail == ';')) {
      return false;
    }
  }
  return true;
}

// The LIKE of the programs' dialect, as SQLite's like(pattern, text).
void LikeFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[1]));
  const std::string_view text_view(text == nullptr ? "" : text,
                                   static_cast<std::size_t>(sqlite3_value_bytes(arguments[1])));
  // A constant pattern is compiled once per statement, not once per row.
  if (auto* cached = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 0))) {
    sqlite3_result_int(context, cached->Matches(text_view) ? 1 : 0);
    return;
  }
  const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  auto* compiled = new LikePattern(std::string_view(
      pattern == nullptr ? "" : pattern,
      static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
  sqlite3_result_int(context, compiled->Matches(text_view) ? 1 : 0);
  // SQLite owns `compiled` from here on, also when it cannot keep it.
  sqlite3_set_auxdata(context, 0, compiled, [](void* p) { delete static_cast<LikePattern*>(p); });
}

void LikeWithEscapeFunction(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_error(context, "LIKE ... ESCAPE is not supported: use [*], [?], [#] or [[]", -1);
}

int RegisterFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(db, "like", 2, kFlags, nullptr, LikeFunction, nullptr,
                                      nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "like", 3, kFlags, nullptr, LikeWithEscapeFunction,
                                    nullptr, nullptr, nullptr);
  }
  return rc;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareAs(bool no_case, std::string_view a, std::string_view b) {
  if (no_case) return CompareNoCase(a, b);
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Value ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return Value();
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const int bytes = sqlite3_column_bytes(statement, column);
      return Value(std::string(text == nullptr ? "" : text, static_cast<std::size_t>(bytes)));
    }
  }
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int bytes = sqlite3_column_bytes(statement, column);
  return std::string(text == nullptr ? "" : text, static_cast<std::size_t>(bytes));
}

void ReadRow(sqlite3_stmt* statement, int first, std::vector<Value>* values) {
  const int count = sqlite3_column_count(statement);
  values->clear();
  values->reserve(static_cast<std::size_t>(std::max(0, count - first)));
  for (int i = first; i < count; ++i) values->push_back(ColumnValue(statement, i));
}

int Bind(sqlite3_stmt* statement, int position, const Value& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    return sqlite3_bind_int64(statement, position, *number);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    return sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  return sqlite3_bind_null(statement, position);
}

int BindText(sqlite3_stmt* statement, int position, std::string_view text) {
  // SQLITE_STATIC: every caller steps and resets the statement before `text` goes.
  return sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}

// The lock of a bulk load (Database::DeferWordIndexes): an exclusive flock
// on the file database path + "-bulk", which exists only while a holder
// has it (or a crash left it). A killed process loses the lock with its
// descriptors, which is how Open tells a file whose bulk load is still at
// work from one a crash left without its word indexes. flock, not fcntl:
// closing any descriptor of a file drops every fcntl lock the process holds
// on it, and on a file of its own the lock never meets SQLite's locks.
class BulkLock final {
 public:
  BulkLock() = default;
  ~BulkLock() { Release(); }
  BulkLock(const BulkLock&) = delete;
  BulkLock& operator=(const BulkLock&) = delete;

  // True when taken; false when another descriptor holds it or the lock
  // file can be neither made nor opened.
  bool TryAcquire(const std::string& database_path) {
    if (fd_ >= 0) return true;
    const std::string name = database_path + "-bulk";
    // A holder removes the file before it lets go: a lock taken on a file
    // that is no longer the one under the name is worth nothing.
    for (int attempt = 0; attempt < 3; ++attempt) {
      int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
      }
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = fd;
        name_ = name;
        return true;
      }
      ::close(fd);
    }
    return false;
  }

  // Removes the lock file and lets go of it.
  void Release() {
    if (fd_ < 0) return;
    ::unlink(name_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string name_;
};

// One SQLite connection with what belongs to it: prepared statements kept
// for reuse, translated SQL texts, and the state OpenCrosstab needs. Shared
// by the Database and its recordsets, so a recordset that outlives its
// Database never touches a closed connection.
class Connection final {
 public:
  Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~Connection() {
    FinalizeIdle();
    sqlite3_close_v2(db_);
    RemoveOrphanedLog();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }

  void MarkClosed() {
    closed_ = true;
    FinalizeIdle();
  }
  Status CheckOpen(std::string_view operation) const {
    if (!closed_) return Status();
    return Status::Failure(kDatabaseClosed,
                           std::string(operation) + ": the database " + path_ + " is closed");
  }

  // The failure of `operation` that SQLite reported as `rc`.
  Status Error(std::string_view operation, int rc) const {
    long number = kEngineErrorBase + (rc & 0xff);
    std::string message = sqlite3_errmsg(db_);
    if (message == "not an error" || message.empty()) message = sqlite3_errstr(rc);
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
      number = kDuplicateKey;
      message = "the value is already in a unique index (" + message + ")";
    } else if ((rc & 0xff) == SQLITE_NOTADB) {
      number = kNotAnIndexDatabase;
    }
    return Status::Failure(number, std::string(operation) + " in " + path_ + ": " + message);
  }

  Status Exec(std::string_view operation, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) return Error(operation, rc);
    return Status();
  }

  // Prepares one statement; more text after it is refused.
  Status PrepareOwned(std::string_view operation, const std::string& sql,
                      OwnedStatement* statement) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return Error(operation, rc);
    }
    statement->reset(raw);
    if (raw == nullptr) {
      return Status::Failure(kSyntaxError, std::string(operation) + ": the SQL text is empty");
    }
    if (!IsBlankTail(tail)) {
      statement->reset();
      return Status::Failure(kSyntaxError, std::string(operation) +
                                               ": the SQL text holds more than one statement");
    }
    return Status();
  }

  // Takes a prepared `sql` from the cache, or prepares it. Give it back with
  // Release; until then no one else uses it.
  Status Acquire(std::string_view operation, const std::string& sql, sqlite3_stmt** statement) {
    auto found = idle_.find(sql);
    if (found != idle_.end() && !found->second.empty()) {
      *statement = found->second.back();
      found->second.pop_back();
      --idle_count_;
      return Status();
    }
    OwnedStatement fresh;
    Status prepared = PrepareOwned(operation, sql, &fresh);
    if (!prepared.ok()) return prepared;
    *statement = fresh.release();
    return Status();
  }

  void Release(const std::string& sql, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (closed_ || idle_count_ >= kMaxIdleStatements) {
      sqlite3_finalize(statement);
      return;
    }
    idle_[sql].push_back(statement);
    ++idle_count_;
  }

  // The SQLite form of a statement of the programs' dialect, remembered,
  // because the same few statements come again for every word of a run.
  const std::string& Translate(std::string_view sql) {
    auto found = translations_.find(std::string(sql));
    if (found != translations_.end()) return found->second;
    if (translations_.size() >= kMaxTranslations) translations_.clear();
    return translations_.emplace(std::string(sql), TranslateSql(sql)).first->second;
  }

  std::uint64_t write_generation() const { return write_generation_; }
  void NoteWrite() { ++write_generation_; }

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // Remembers which files the database and its log are, once both are open.
  void NoteFiles() {
    database_file_ = Identify(path_);
    log_file_ = Identify(path_ + "-wal");
    index_file_ = Identify(path_ + "-shm");
  }

  bool use_vocabulary = true;
  // Held while this connection has the word indexes deferred.
  BulkLock bulk_lock;
  // RestartLogIfOverrun tries again once the log has reached this size.
  std::int64_t log_restart_retry_bytes = 0;

 private:
  void FinalizeIdle() {
    for (auto& [sql, statements] : idle_) {
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    }
    idle_.clear();
    idle_count_ = 0;
  }

  struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static FileIdentity Identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino};
  }

  // When another file was put in place of the database while this
  // connection was open (a copy restored over it), SQLite closes without its
  // last checkpoint and leaves its log and log index beside the new file,
  // under the names the new file's own would have: the next connection would
  // replay this log into the new file and destroy it. So they go, but only
  // while they are still the very files this connection used. A database
  // that was only deleted or renamed away is left as SQLite leaves it.
  void RemoveOrphanedLog() {
    const FileIdentity now = Identify(path_);
    if (!database_file_.known || !now.known || now == database_file_) return;
    for (const auto& [suffix, identity] :
         {std::pair{"-wal", log_file_}, std::pair{"-shm", index_file_}}) {
      const std::string name = path_ + suffix;
      if (identity.known && Identify(name) == identity) ::unlink(name.c_str());
    }
  }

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

Status BindAll(const Connection& connection, std::string_view operation,
               sqlite3_stmt* statement, const std::vector<Value>& parameters) {
  const int expected = sqlite3_bind_parameter_count(statement);
  if (expected != static_cast<int>(parameters.size())) {
    return Status::Failure(kTooFewParameters,
                           std::string(operation) + ": the statement takes " +
                               std::to_string(expected) + " parameter(s), " +
                               std::to_string(parameters.size()) + " given");
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int rc = Bind(statement, static_cast<int>(i + 1), parameters[i]);
    if (rc != SQLITE_OK) return connection.Error(operation, rc);
  }
  return Status();
}

bool IsInternalTable(std::string_view name) {
  return EqualsNoCase(name, kVocabularyTable) ||
         (name.size() >= 7 && EqualsNoCase(name.substr(0, 7), "sqlite_"));
}

struct ColumnInfo {
  std::string name;
  bool no_case = false;  // compares with NOCASE
};

// The columns of `table` in order, and its name as stored.
Status TableColumns(Connection& connection, std::string_view table,
                    std::vector<ColumnInfo>* columns, std::string* stored_name) {
  const std::string operation = "open table " + std::string(table);
  if (IsInternalTable(table)) {
    return Status::Failure(kTableNotFound, operation + " in " + connection.path() +
                                               ": there is no such table");
  }
  CachedStatement statement(&connection);
  Status prepared = statement.Prepare(
      operation, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (!prepared.ok()) return prepared;
  BindText(statement.get(), 1, table);
  int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_DONE) {
    return Status::Failure(kTableNotFound, operation + " in " + connection.path() +
                                               ": there is no such table");
  }
  if (rc != SQLITE_ROW) return connection.Error(operation, rc);
  *stored_name = ColumnText(statement.get(), 0);

  CachedStatement info(&connection);
  prepared = info.Prepare(operation, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!prepared.ok()) return prepared;
  BindText(info.get(), 1, *stored_name);
  columns->clear();
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    ColumnInfo column;
    column.name = ColumnText(info.get(), 0);
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(connection.db(), "main", stored_name->c_str(),
                                      column.name.c_str(), nullptr, &collation, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
        collation != nullptr) {
      column.no_case = EqualsNoCase(collation, "NOCASE");
    }
    columns->push_back(std::move(column));
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

int FieldPosition(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (EqualsNoCase(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// The SQLite name of index `index_name` of `table`: index names are per
// table in DAO but per database in SQLite.
std::string SqliteIndexName(std::string_view table, std::string_view index_name) {
  return std::string(table) + "." + std::string(index_name);
}

// The name of an index of `table` whose first field is `field`, or "".
std::string IndexOnField(Connection& connection, std::string_view table, std::string_view field) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find index",
                    "SELECT il.name FROM pragma_index_list(?1) AS il, "
                    "pragma_index_info(il.name) AS ii WHERE ii.seqno = 0 AND il.partial = 0 "
                    "AND ii.name = ?2 COLLATE NOCASE ORDER BY il.name")
           .ok()) {
    return "";
  }
  BindText(statement.get(), 1, table);
  BindText(statement.get(), 2, field);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return "";
  return ColumnText(statement.get(), 0);
}

bool TableExists(Connection& connection, std::string_view table) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find table",
                    "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE")
           .ok()) {
    return false;
  }
  BindText(statement.get(), 1, table);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// Writes the planner hints for the indexes of table `index` and makes this
// connection use them.
Status WritePlannerHints(Connection& connection) {
  const std::string operation = "record planner hints";
  // ANALYZE makes sqlite_stat1 (it cannot be created by hand); the limit keeps
  // it from reading a large table.
  Status status = connection.Exec(operation, "PRAGMA analysis_limit = 16; ANALYZE \"index\";");
  if (!status.ok()) return status;
  status = connection.Exec(operation, "DELETE FROM sqlite_stat1 WHERE tbl = 'index' COLLATE NOCASE;");
  if (!status.ok()) return status;
  for (const PlannerHint& hint : kPlannerHints) {
    const std::string index = IndexOnField(connection, kWordTable, hint.field);
    if (index.empty()) continue;
    CachedStatement insert(&connection);
    status = insert.Prepare(operation, "INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES ('index', ?1, ?2)");
    if (!status.ok()) return status;
    BindText(insert.get(), 1, index);
    BindText(insert.get(), 2, hint.stat);
    const int rc = sqlite3_step(insert.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  }
  return connection.Exec(operation, "PRAGMA analysis_limit = 0; ANALYZE sqlite_schema;");
}

bool HasPlannerHints(Connection& connection) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find planner hints",
                    "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_stat1'")
           .ok() ||
      sqlite3_step(statement.get()) != SQLITE_ROW) {
    return false;
  }
  CachedStatement rows(&connection);
  if (!rows.Prepare("find planner hints",
                    "SELECT 1 FROM sqlite_stat1 WHERE tbl = 'index' COLLATE NOCASE AND idx IS NOT NULL")
           .ok()) {
    return false;
  }
  return sqlite3_step(rows.get()) == SQLITE_ROW;
}

// Creates the vocabulary and its triggers; `fill` also counts the rows the
// table holds already. REQUIRES: inside a transaction or savepoint.
// Counts the rows of each word into the vocabulary. The words are read
// from the word index, where all letter-case forms of a word lie together:
// the forms met are counted until the word changes, so memory holds one
// word's forms at a time. A form met again later (the index may mix forms
// of equal words that differ after a NUL) adds to its row.
// REQUIRES: the vocabulary table exists and is empty.
Status FillVocabulary(Connection& connection) {
  const std::string operation = "fill the word vocabulary";
  CachedStatement words(&connection);
  Status status = words.Prepare(operation, "SELECT " + QuoteName(kWordField) + " FROM " +
                                               QuoteName(kWordTable) + " WHERE " +
                                               QuoteName(kWordField) + " IS NOT NULL ORDER BY " +
                                               QuoteName(kWordField));
  if (!status.ok()) return status;
  CachedStatement add(&connection);
  status = add.Prepare(operation, "INSERT INTO " + QuoteName(kVocabularyTable) +
                                      "(woord, uses) VALUES (?1, ?2) ON CONFLICT (woord COLLATE "
                                      "BINARY) DO UPDATE SET uses = uses + excluded.uses");
  if (!status.ok()) return status;
  std::map<std::string, std::int64_t> forms;  // of the word being counted
  std::string word, folded;
  const auto store = [&]() -> Status {
    for (const auto& [form, uses] : forms) {
      BindText(add.get(), 1, form);
      sqlite3_bind_int64(add.get(), 2, uses);
      const int rc = sqlite3_step(add.get());
      sqlite3_reset(add.get());
      if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    }
    forms.clear();
    return Status();
  };
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(words.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(words.get(), 0));
    const std::string_view form(text != nullptr ? text : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(words.get(), 0)));
    word.assign(form);
    for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (word != folded) {
      status = store();
      if (!status.ok()) return status;
      folded.swap(word);
    }
    ++forms[std::string(form)];
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return store();
}

Status CreateVocabulary(Connection& connection, bool fill) {
  const std::string operation = "create the word vocabulary";
  const bool existed = TableExists(connection, kVocabularyTable);
  for (const char* sql : {kVocabularyDdl, kVocabularyInsertTrigger, kVocabularyDeleteTrigger,
                          kVocabularyUpdateTrigger}) {
    Status status = connection.Exec(operation, sql);
    if (!status.ok()) return status;
  }
  if (fill && !existed) {
    Status status = FillVocabulary(connection);
    if (!status.ok()) return status;
  }
  return Status();
}

// Runs `body` inside a savepoint: all of it or nothing.
template <typename Body>
Status InSavepoint(Connection& connection, std::string_view operation, Body body) {
  Status status = connection.Exec(operation, "SAVEPOINT quorvel_step;");
  if (!status.ok()) return status;
  status = body();
  if (!status.ok()) {
    (void)connection.Exec(operation, "ROLLBACK TO quorvel_step; RELEASE quorvel_step;");
    return status;
  }
  status = connection.Exec(operation, "RELEASE quorvel_step;");
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK TO quorvel_step; RELEASE quorvel_step;");
  return status;
}

bool VocabularyComplete(Connection& connection) {
  if (!TableExists(connection, kVocabularyTable)) return false;
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find the vocabulary triggers",
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
                    "AND name IN (?2, ?3, ?4)")
           .ok()) {
    return false;
  }
  BindText(statement.get(), 1, kWordTable);
  for (int i = 0; i < 3; ++i) BindText(statement.get(), i + 2, kVocabularyTriggers[i]);
  return sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_int(statement.get(), 0) == 3;
}

// True when table `index` has everything searches rely on: its word index,
// the whole vocabulary with its triggers, and the planner hints.
bool WordIndexesComplete(Connection& connection) {
  if (!TableExists(connection, kWordTable)) return true;  // nothing to index
  return !IndexOnField(connection, kWordTable, kWordField).empty() &&
         VocabularyComplete(connection) && HasPlannerHints(connection);
}

// Drops the vocabulary with its triggers, whichever of them exist.
// REQUIRES: inside a transaction.
Status DropVocabulary(Connection& connection, std::string_view operation) {
  for (const char* trigger : kVocabularyTriggers) {
    Status status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    if (!status.ok()) return status;
  }
  return connection.Exec(operation, "DROP TABLE IF EXISTS " + QuoteName(kVocabularyTable) + ";");
}

// Drops what a bulk load defers: the vocabulary triggers, the vocabulary
// and the word index. REQUIRES: inside a transaction.
Status DropWordIndexes(Connection& connection) {
  const std::string operation = "defer the word indexes";
  Status status = DropVocabulary(connection, operation);
  for (std::string index = IndexOnField(connection, kWordTable, kWordField);
       status.ok() && !index.empty(); index = IndexOnField(connection, kWordTable, kWordField)) {
    status = connection.Exec(operation, "DROP INDEX " + QuoteName(index) + ";");
  }
  return status;
}

// Builds what WordIndexesComplete finds missing: each in one statement over
// the whole table (a sort, then pages written in order), far cheaper than
// the same rows added one by one. REQUIRES: inside a transaction.
Status BuildMissingWordIndexes(Connection& connection) {
  const std::string operation = "build the word indexes";
  bool built = false;
  if (IndexOnField(connection, kWordTable, kWordField).empty()) {
    Status status = connection.Exec(
        operation, "CREATE INDEX " + QuoteName(SqliteIndexName(kWordTable, kWordField)) + " ON " +
                       QuoteName(kWordTable) + " (" + QuoteName(kWordField) + ");");
    if (!status.ok()) return status;
    built = true;
  }
  if (!VocabularyComplete(connection)) {
    // Without all its triggers it may have missed rows: counted anew.
    Status status = DropVocabulary(connection, operation);
    if (status.ok()) status = CreateVocabulary(connection, true);
    if (!status.ok()) return status;
    built = true;
  }
  if (built || !HasPlannerHints(connection)) return WritePlannerHints(connection);
  return Status();
}

// BuildMissingWordIndexes with the page cache and the helper threads its
// sorts want; afterwards the connection has SQLite's defaults again.
Status BuildWordIndexes(Connection& connection) {
  const std::string operation = "build the word indexes";
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBuildCacheKib) +
                                       "; PRAGMA threads = " + std::to_string(kBuildThreads) + ";");
  Status status = BuildMissingWordIndexes(connection);
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kDefaultCacheKib) +
                                       "; PRAGMA threads = 0;");
  return status;
}

// Gives a file what this version relies on when it lacks any of it: made by
// an earlier version (no vocabulary, no planner hints), or left by a bulk
// load that never ended (no word index, no vocabulary). A bulk load still
// at work holds the lock and is left alone. A failure (a read-only file, a
// writer that holds the write lock for longer than the busy timeout) leaves
// the file as it was; searches then do without what is missing.
void RepairIndexFile(Connection& connection) {
  if (WordIndexesComplete(connection)) return;
  if (sqlite3_db_readonly(connection.db(), "main") == 1) return;
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  const std::string operation = "repair the index database";
  if (!connection.Exec(operation, "BEGIN IMMEDIATE;").ok()) return;
  // Checked again under the write lock: another program may have done it meanwhile.
  Status status;
  if (!WordIndexesComplete(connection)) status = BuildWordIndexes(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
}

// ---------------------------------------------------------------------------
// Table cursors (also snapshots and dynasets of a bare table name).

class TableRecordset final : public Recordset {
 public:
  static Status Open(std::shared_ptr<Connection> connection, std::string_view table,
                     RecordsetType type, std::unique_ptr<Recordset>* recordset) {
    std::vector<ColumnInfo> columns;
    std::string stored_name;
    Status status = TableColumns(*connection, table, &columns, &stored_name);
    if (!status.ok()) return status;
    std::unique_ptr<TableRecordset> opened(new TableRecordset(std::move(connection), type));
    opened->table_ = stored_name;
    opened->quoted_table_ = QuoteName(stored_name);
    for (ColumnInfo& column : columns) opened->fields_.push_back(std::move(column.name));
    status = opened->MoveFirst();
    if (!status.ok()) return status;
    *recordset = std::move(opened);
    return Status();
  }

  bool AtEnd() const override { return !has_row_ && !deleted_; }

  Status MoveFirst() override {
    Status status = Ready("move to the first row");
    if (!status.ok()) return status;
    std::string sql = SelectFrom() + " ORDER BY " + OrderKey() + " LIMIT ?1";
    status = Prepared(&first_, sql);
    if (!status.ok()) return status;
    sqlite3_bind_int(first_.get(), 1, kPageRows);
    page_.clear();
    status = ReadPage(first_.get(), kPageRows);
    if (!status.ok()) return status;
    return TakeFromPage();
  }

  Status MoveNext() override {
    Status status = Ready("move to the next row");
    if (!status.ok()) return status;
    if (AtEnd()) return NoCurrentRecord("move to the next row");
    if (page_generation_ != connection_->write_generation()) {
      // Rows read ahead may be stale after a write through this connection.
      page_.clear();
      page_next_ = 0;
      page_exhausted_ = false;
    }
    if (page_next_ >= page_.size()) {
      if (page_exhausted_) {
        SetAtEnd();
        return Status();
      }
      status = ReadAfterCurrent();
      if (!status.ok()) return status;
    }
    return TakeFromPage();
  }

  Status MoveLast() override {
    Status status = Ready("move to the last row");
    if (!status.ok()) return status;
    std::string sql = SelectFrom() + " ORDER BY " +
                      (key_field_ >= 0 ? QuoteName(fields_[key_field_]) + " DESC, rowid DESC"
                                       : std::string("rowid DESC")) +
                      " LIMIT 1";
    status = Prepared(&last_, sql);
    if (!status.ok()) return status;
    page_.clear();
    status = ReadPage(last_.get(), 1);
    if (!status.ok()) return status;
    status = TakeFromPage();
    page_exhausted_ = true;  // nothing after the last row
    return status;
  }

  Status RecordCount(long* count) override {
    Status status = Ready("count the rows");
    if (!status.ok()) return status;
    status = Prepared(&count_, "SELECT count(*) FROM " + quoted_table_);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(count_.get());
    if (rc != SQLITE_ROW) {
      sqlite3_reset(count_.get());
      return connection_->Error("count the rows of table " + table_, rc);
    }
    *count = static_cast<long>(sqlite3_column_int64(count_.get(), 0));
    sqlite3_reset(count_.get());
    return Status();
  }

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  std::string FieldName(int position) const override {
    if (position < 0 || position >= FieldCount()) return "";
    return fields_[static_cast<std::size_t>(position)];
  }
  Value Field(int position) const override {
    if (!has_row_ || position < 0 || position >= static_cast<int>(current_.values.size())) {
      return Value();
    }
    return current_.values[static_cast<std::size_t>(position)];
  }
  Value Field(std::string_view name) const override { return Field(FieldPosition(fields_, name)); }

  Status SetIndex(std::string_view index_name) override {
    const std::string operation = "set index " + std::string(index_name) + " on table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kTable) return NotSupported(operation);
    CachedStatement find(connection_.get());
    status = find.Prepare(operation,
                          "SELECT il.name, ii.name FROM pragma_index_list(?1) AS il, "
                          "pragma_index_info(il.name) AS ii "
                          "WHERE ii.seqno = 0 AND il.name = ?2 COLLATE NOCASE");
    if (!status.ok()) return status;
    const std::string wanted = SqliteIndexName(table_, index_name);
    BindText(find.get(), 1, table_);
    BindText(find.get(), 2, wanted);
    const int rc = sqlite3_step(find.get());
    if (rc == SQLITE_DONE) {
      return Status::Failure(kIndexNotFound, operation + " in " + connection_->path() +
                                                 ": the table has no such index");
    }
    if (rc != SQLITE_ROW) return connection_->Error(operation, rc);
    const int field = FieldPosition(fields_, ColumnText(find.get(), 1));
    if (field < 0) {
      return Status::Failure(kIndexNotFound, operation + " in " + connection_->path() +
                                                 ": the index is not on a field");
    }
    index_name_ = ColumnText(find.get(), 0);
    key_field_ = field;
    for (OwnedStatement* s : {&first_, &same_key_, &after_key_, &null_same_, &null_after_,
                              &after_rowid_, &seek_, &last_}) {
      s->reset();
    }
    return MoveFirst();
  }

  Status Seek(std::string_view key) override {
    const std::string operation = "seek in table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kTable) return NotSupported(operation);
    if (key_field_ < 0) {
      return Status::Failure(kIndexNotFound,
                             operation + " in " + connection_->path() + ": no current index");
    }
    status = Prepared(&seek_, SelectFrom() + " WHERE " + QuoteName(fields_[key_field_]) +
                                  " = ?1 ORDER BY rowid LIMIT 1");
    if (!status.ok()) return status;
    BindText(seek_.get(), 1, key);
    page_.clear();
    status = ReadPage(seek_.get(), 1);
    sqlite3_clear_bindings(seek_.get());
    if (!status.ok()) return status;
    no_match_ = page_.empty();
    status = TakeFromPage();
    page_exhausted_ = false;  // rows after the found one are read on MoveNext
    return status;
  }

  bool NoMatch() const override { return no_match_; }

  Status AddNew() override {
    Status status = Ready("add a row to table " + table_);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable("add a row to table " + table_);
    mode_ = EditMode::kAdd;
    pending_.assign(fields_.size(), Value());
    return Status();
  }

  Status Edit() override {
    Status status = Ready("edit a row of table " + table_);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable("edit a row of table " + table_);
    if (!has_row_) return NoCurrentRecord("edit a row of table " + table_);
    mode_ = EditMode::kEdit;
    pending_ = current_.values;
    return Status();
  }

  Status SetField(std::string_view name, Value value) override {
    const std::string operation = "set field " + std::string(name) + " of table " + table_;
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const int field = FieldPosition(fields_, name);
    if (field < 0) {
      return Status::Failure(kUnknownField, operation + " in " + connection_->path() +
                                                ": the table has no such field");
    }
    pending_[static_cast<std::size_t>(field)] = std::move(value);
    return Status();
  }

  Status Update() override {
    const std::string operation =
        (mode_ == EditMode::kAdd ? "add a row to table " : "update a row of table ") + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const EditMode mode = mode_;
    mode_ = EditMode::kNone;
    sqlite3_stmt* statement = nullptr;
    if (mode == EditMode::kAdd) {
      if (!insert_) {
        std::string columns, values;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          columns += (i ? ", " : "") + QuoteName(fields_[i]);
          values += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        status = Prepared(&insert_, "INSERT INTO " + quoted_table_ + " (" + columns +
                                        ") VALUES (" + values + ")");
        if (!status.ok()) return status;
      }
      statement = insert_.get();
    } else {
      if (!update_) {
        std::string assignments;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          assignments += (i ? ", " : "") + QuoteName(fields_[i]) + " = ?" + std::to_string(i + 1);
        }
        status = Prepared(&update_, "UPDATE " + quoted_table_ + " SET " + assignments +
                                        " WHERE rowid = ?" + std::to_string(fields_.size() + 1));
        if (!status.ok()) return status;
      }
      statement = update_.get();
      sqlite3_bind_int64(statement, static_cast<int>(fields_.size() + 1), current_.rowid);
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Bind(statement, static_cast<int>(i + 1), pending_[i]);
    }
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    if (mode == EditMode::kEdit) current_.values = std::move(pending_);
    pending_.clear();
    return Status();
  }

  Status Delete() override {
    const std::string operation = "delete a row of table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable(operation);
    if (!has_row_) return NoCurrentRecord(operation);
    status = Prepared(&delete_, "DELETE FROM " + quoted_table_ + " WHERE rowid = ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int64(delete_.get(), 1, current_.rowid);
    const int rc = sqlite3_step(delete_.get());
    sqlite3_reset(delete_.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    // The cursor stays where the row was: MoveNext goes on after it.
    has_row_ = false;
    deleted_ = true;
    return Status();
  }

 private:
  enum class EditMode { kNone, kAdd, kEdit };
  struct Row {
    std::int64_t rowid = 0;
    std::vector<Value> values;
  };

  TableRecordset(std::shared_ptr<Connection> connection, RecordsetType type)
      : connection_(std::move(connection)), type_(type) {}

  Status Ready(std::string_view operation) const { return connection_->CheckOpen(operation); }
  Status NoCurrentRecord(std::string_view operation) const {
    return Status::Failure(kNoCurrentRecord, std::string(operation) + ": there is no current row");
  }
  Status NotUpdatable(std::string_view operation) const {
    return Status::Failure(kNotUpdatable, std::string(operation) + ": the recordset is read-only");
  }
  Status NotSupported(std::string_view operation) const {
    return Status::Failure(kNotSupported,
                           std::string(operation) + ": only a table cursor has a current index");
  }

  std::string SelectFrom() const {
    std::string sql = "SELECT rowid";
    for (const std::string& field : fields_) sql += ", " + QuoteName(field);
    sql += " FROM " + quoted_table_;
    if (key_field_ >= 0) sql += " INDEXED BY " + QuoteName(index_name_);
    return sql;
  }
  std::string OrderKey() const {
    return key_field_ >= 0 ? QuoteName(fields_[key_field_]) + ", rowid" : std::string("rowid");
  }

  Status Prepared(OwnedStatement* statement, const std::string& sql) {
    if (*statement) return Status();
    return connection_->PrepareOwned("read table " + table_, sql, statement);
  }

  // Appends up to `limit` rows of `statement` to page_ and resets it.
  Status ReadPage(sqlite3_stmt* statement, int limit) {
    int rc = SQLITE_OK;
    int read = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      row.rowid = sqlite3_column_int64(statement, 0);
      ReadRow(statement, 1, &row.values);
      page_.push_back(std::move(row));
      ++read;
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) return connection_->Error("read table " + table_, rc);
    page_exhausted_ = read < limit;
    page_next_ = 0;
    page_generation_ = connection_->write_generation();
    return Status();
  }

  // Reads the rows that follow the current (or just deleted) row in the
  // current order: first those with the same key and a later rowid, then
  // those with a greater key.
  Status ReadAfterCurrent() {
    page_.clear();
    Status status;
    if (key_field_ < 0) {
      status = Prepared(&after_rowid_, SelectFrom() + " WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
      if (!status.ok()) return status;
      sqlite3_bind_int64(after_rowid_.get(), 1, current_.rowid);
      sqlite3_bind_int(after_rowid_.get(), 2, kPageRows);
      status = ReadPage(after_rowid_.get(), kPageRows);
      sqlite3_clear_bindings(after_rowid_.get());
      return status;
    }
    const std::string key = QuoteName(fields_[key_field_]);
    const Value& current_key = current_.values[static_cast<std::size_t>(key_field_)];
    const bool null_key = IsNull(current_key);
    OwnedStatement* same = null_key ? &null_same_ : &same_key_;
    status = Prepared(same, SelectFrom() + " WHERE " + key +
                                (null_key ? " IS NULL" : " = ?3") +
                                " AND rowid > ?1 ORDER BY rowid LIMIT ?2");
    if (!status.ok()) return status;
    sqlite3_bind_int64(same->get(), 1, current_.rowid);
    sqlite3_bind_int(same->get(), 2, kPageRows);
    if (!null_key) Bind(same->get(), 3, current_key);
    status = ReadPage(same->get(), kPageRows);
    sqlite3_clear_bindings(same->get());
    if (!status.ok() || !page_exhausted_) return status;

    const int wanted = kPageRows - static_cast<int>(page_.size());
    OwnedStatement* after = null_key ? &null_after_ : &after_key_;
    status = Prepared(after, SelectFrom() + " WHERE " + key +
                                 (null_key ? " IS NOT NULL" : " > ?2") + " ORDER BY " + OrderKey() +
                                 " LIMIT ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int(after->get(), 1, wanted);
    if (!null_key) Bind(after->get(), 2, current_key);
    std::vector<Row> same_rows = std::move(page_);
    page_.clear();
    status = ReadPage(after->get(), wanted);
    sqlite3_clear_bindings(after->get());
    if (!status.ok()) return status;
    same_rows.insert(same_rows.end(), std::make_move_iterator(page_.begin()),
                     std::make_move_iterator(page_.end()));
    page_ = std::move(same_rows);
    return Status();
  }

  // Makes the next row of page_ current, or ends when there is none.
  Status TakeFromPage() {
    if (page_next_ >= page_.size()) {
      SetAtEnd();
      return Status();
    }
    current_ = std::move(page_[page_next_++]);
    has_row_ = true;
    deleted_ = false;
    return Status();
  }

  void SetAtEnd() {
    has_row_ = false;
    deleted_ = false;
    page_.clear();
    page_next_ = 0;
  }

  std::shared_ptr<Connection> connection_;
  RecordsetType type_;
  std::string table_;
  std::string quoted_table_;
  std::vector<std::string> fields_;

  std::string index_name_;  // SQLite name of the current index
  int key_field_ = -1;      // field of the current index; -1: storage order

  bool has_row_ = false;
  bool deleted_ = false;  // the current row was deleted; the position stays
  bool no_match_ = false;
  Row current_;
  std::vector<Row> page_;  // rows after current_, read ahead
  std::size_t page_next_ = 0;
  bool page_exhausted_ = false;  // no rows after page_ when it was read
  std::uint64_t page_generation_ = 0;

  EditMode mode_ = EditMode::kNone;
  std::vector<Value> pending_;

  OwnedStatement first_, same_key_, after_key_, null_same_, null_after_, after_rowid_, seek_,
      last_, count_, insert_, update_, delete_;
};

// ---------------------------------------------------------------------------
// Snapshots and dynasets of a select.

// What makes a select updatable: one base table (and the name its rows go
// by in the statement); "" when the select is not updatable.
struct BaseTable {
  std::string table;
  std::string qualifier;
  std::size_t insert_at = 0;  // byte offset just after SELECT
};

BaseTable FindBaseTable(const std::string& sql) {
  std::vector<SqlToken> tokens;
  if (!LexSql(sql, &tokens).ok()) return {};
  std::vector<const SqlToken*> s;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kSpace && token.kind != SqlToken::Kind::kComment) {
      s.push_back(&token);
    }
  }
  const auto is_word = [](const SqlToken* t, std::string_view w) {
    return t->kind == SqlToken::Kind::kWord && EqualsNoCase(t->name, w);
  };
  const auto is_name = [](const SqlToken* t) {
    return t->kind == SqlToken::Kind::kWord || t->kind == SqlToken::Kind::kQuotedName;
  };
  if (s.size() < 4 || !is_word(s[0], "SELECT") || is_word(s[1], "DISTINCT")) return {};
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t k = 1; k < s.size(); ++k) {
    if (s[k]->text == "(") ++depth;
    if (s[k]->text == ")") --depth;
    if (depth == 0 && is_word(s[k], "FROM")) {
      from = k;
      break;
    }
  }
  if (from == 0 || from + 1 >= s.size() || !is_name(s[from + 1])) return {};
  BaseTable base;
  base.table = s[from + 1]->name;
  base.qualifier = base.table;
  std::size_t k = from + 2;
  if (k < s.size() && is_word(s[k], "AS") && k + 1 < s.size() && is_name(s[k + 1])) {
    base.qualifier = s[k + 1]->name;
    k += 2;
  } else if (k < s.size() && is_name(s[k])) {
    static constexpr std::string_view kClauses[] = {"WHERE", "ORDER", "LIMIT", "GROUP", "JOIN",
                                                    "NATURAL", "LEFT", "INNER", "CROSS",
                                                    "UNION", "EXCEPT", "INTERSECT", "WINDOW",
                                                    "HAVING", "INDEXED", "NOT"};
    bool clause = false;
    for (std::string_view word : kClauses) clause = clause || is_word(s[k], word);
    if (!clause) {
      base.qualifier = s[k]->name;
      ++k;
    }
  }
  depth = 0;
  for (; k < s.size(); ++k) {
    if (s[k]->text == "(") ++depth;
    if (s[k]->text == ")") --depth;
    if (depth != 0) continue;
    if (s[k]->text == "," || is_word(s[k], "JOIN") || is_word(s[k], "GROUP") ||
        is_word(s[k], "UNION") || is_word(s[k], "EXCEPT") || is_word(s[k], "INTERSECT") ||
        is_word(s[k], "HAVING")) {
      return {};
    }
  }
  base.insert_at = static_cast<std::size_t>(s[0]->text.data() - sql.data()) + s[0]->text.size();
  return base;
}

class SelectRecordset final : public Recordset {
 public:
  static Status Open(std::shared_ptr<Connection> connection, const std::string& sql,
                     RecordsetType type, const std::vector<Value>& parameters,
                     std::unique_ptr<Recordset>* recordset) {
    std::unique_ptr<SelectRecordset> opened(
        new SelectRecordset(std::move(connection), type, parameters));
    Status status = type == RecordsetType::kDynaset ? opened->LoadDynaset(sql)
                                                    : opened->StartSnapshot(sql);
    if (!status.ok()) return status;
    *recordset = std::move(opened);
    return Status();
  }

  ~SelectRecordset() override {
    if (statement_ != nullptr) connection_->Release(sql_, statement_);
  }

  bool AtEnd() const override {
    if (type_ == RecordsetType::kDynaset) return position_ >= rows_.size();
    return !has_row_;
  }

  Status MoveFirst() override {
    Status status = Ready("move to the first row");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      position_ = 0;
      SkipDeleted();
      return Status();
    }
    sqlite3_reset(statement_);
    return Prime();
  }

  Status MoveNext() override {
    Status status = Ready("move to the next row");
    if (!status.ok()) return status;
    if (AtEnd()) {
      return Status::Failure(kNoCurrentRecord, "move to the next row: there is no current row");
    }
    if (type_ == RecordsetType::kDynaset) {
      ++position_;
      SkipDeleted();
      return Status();
    }
    return Advance();
  }

  Status MoveLast() override {
    Status status = Ready("move to the last row");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      position_ = rows_.size();
      while (position_ > 0) {
        if (!rows_[--position_].deleted) return Status();
      }
      position_ = rows_.size();
      return Status();
    }
    while (has_next_) {
      status = Advance();
      if (!status.ok()) return status;
    }
    return Status();
  }

  Status RecordCount(long* count) override {
    Status status = Ready("count the rows");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      *count = static_cast<long>(std::count_if(rows_.begin(), rows_.end(),
                                               [](const Row& row) { return !row.deleted; }));
      return Status();
    }
    CachedStatement counter(connection_.get());
    status = counter.Prepare("count the rows", "SELECT count(*) FROM (" + sql_ + ")");
    if (!status.ok()) return status;
    status = BindAll(*connection_, "count the rows", counter.get(), parameters_);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(counter.get());
    if (rc != SQLITE_ROW) return connection_->Error("count the rows", rc);
    *count = static_cast<long>(sqlite3_column_int64(counter.get(), 0));
    return Status();
  }

  int FieldCount() const override { return static_cast<int>(names_.size()); }
  std::string FieldName(int position) const override {
    if (position < 0 || position >= FieldCount()) return "";
    return names_[static_cast<std::size_t>(position)];
  }
  Value Field(int position) const override {
    const std::vector<Value>* values = CurrentValues();
    if (values == nullptr || position < 0 || position >= static_cast<int>(values->size())) {
      return Value();
    }
    return (*values)[static_cast<std::size_t>(position)];
  }
  Value Field(std::string_view name) const override { return Field(FieldPosition(names_, name)); }

  Status SetIndex(std::string_view) override { return NotSupported("set an index"); }
  Status Seek(std::string_view) override { return NotSupported("seek"); }
  bool NoMatch() const override { return false; }

  Status AddNew() override {
    Status status = Editable("add a row");
    if (!status.ok()) return status;
    mode_ = EditMode::kAdd;
    pending_.assign(names_.size(), Value());
    pending_set_.assign(names_.size(), false);
    return Status();
  }

  Status Edit() override {
    Status status = Editable("edit a row");
    if (!status.ok()) return status;
    if (AtEnd() || rows_[position_].deleted) {
      return Status::Failure(kNoCurrentRecord, "edit a row: there is no current row");
    }
    mode_ = EditMode::kEdit;
    pending_ = rows_[position_].values;
    pending_set_.assign(names_.size(), false);
    return Status();
  }

  Status SetField(std::string_view name, Value value) override {
    const std::string operation = "set field " + std::string(name);
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const int field = FieldPosition(names_, name);
    if (field < 0) {
      return Status::Failure(kUnknownField, operation + ": the recordset has no such field");
    }
    if (origins_[static_cast<std::size_t>(field)].empty()) {
      return Status::Failure(kNotUpdatable, operation + ": the field is not a table field");
    }
    pending_[static_cast<std::size_t>(field)] = std::move(value);
    pending_set_[static_cast<std::size_t>(field)] = true;
    return Status();
  }

  Status Update() override {
    const std::string operation =
        (mode_ == EditMode::kAdd ? "add a row to table " : "update a row of table ") + base_.table;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const EditMode mode = mode_;
    mode_ = EditMode::kNone;
    std::string sql;
    std::vector<Value> values;
    if (mode == EditMode::kAdd) {
      std::string columns, marks;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!pending_set_[i]) continue;
        columns += (values.empty() ? "" : ", ") + QuoteName(origins_[i]);
        marks += values.empty() ? "?" : ", ?";
        values.push_back(pending_[i]);
      }
      sql = "INSERT INTO " + QuoteName(base_.table) +
            (values.empty() ? std::string(" DEFAULT VALUES")
                            : " (" + columns + ") VALUES (" + marks + ")");
    } else {
      std::string assignments;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!pending_set_[i]) continue;
        assignments += (values.empty() ? "" : ", ") + QuoteName(origins_[i]) + " = ?";
        values.push_back(pending_[i]);
      }
      if (values.empty()) return Status();
      sql = "UPDATE " + QuoteName(base_.table) + " SET " + assignments + " WHERE rowid = ?";
      values.push_back(Value(rows_[position_].rowid));
    }
    CachedStatement statement(connection_.get());
    status = statement.Prepare(operation, sql);
    if (!status.ok()) return status;
    status = BindAll(*connection_, operation, statement.get(), values);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    if (mode == EditMode::kEdit) rows_[position_].values = std::move(pending_);
    pending_.clear();
    return Status();
  }

  Status Delete() override {
    const std::string operation = "delete a row of table " + base_.table;
    Status status = Editable(operation);
    if (!status.ok()) return status;
    if (AtEnd() || rows_[position_].deleted) {
      return Status::Failure(kNoCurrentRecord, operation + ": there is no current row");
    }
    CachedStatement statement(connection_.get());
    status = statement.Prepare(operation, "DELETE FROM " + QuoteName(base_.table) + " WHERE rowid = ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int64(statement.get(), 1, rows_[position_].rowid);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    rows_[position_].deleted = true;
    return Status();
  }

 private:
  enum class EditMode { kNone, kAdd, kEdit };
  struct Row {
    std::int64_t rowid = 0;
    std::vector<Value> values;
    bool deleted = false;
  };

  SelectRecordset(std::shared_ptr<Connection> connection, RecordsetType type,
                  std::vector<Value> parameters)
      : connection_(std::move(connection)), type_(type), parameters_(std::move(parameters)) {}

  Status Ready(std::string_view operation) const { return connection_->CheckOpen(operation); }
  Status NotSupported(std::string_view operation) const {
    return Status::Failure(kNotSupported,
                           std::string(operation) + ": only a table cursor has a current index");
  }
  Status Editable(std::string_view operation) const {
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kDynaset) {
      return Status::Failure(kNotUpdatable, std::string(operation) + ": a snapshot is read-only");
    }
    if (base_.table.empty()) {
      return Status::Failure(kNotUpdatable,
                             std::string(operation) + ": the select is not updatable");
    }
    return Status();
  }

  const std::vector<Value>* CurrentValues() const {
    if (type_ == RecordsetType::kDynaset) {
      if (position_ >= rows_.size() || rows_[position_].deleted) return nullptr;
      return &rows_[position_].values;
    }
    return has_row_ ? &current_ : nullptr;
  }

  void ReadNames(sqlite3_stmt* statement, int first) {
    const int count = sqlite3_column_count(statement);
    for (int i = first; i < count; ++i) {
      const char* name = sqlite3_column_name(statement, i);
      names_.push_back(name == nullptr ? "" : name);
      const char* table = sqlite3_column_table_name(statement, i);
      const char* origin = sqlite3_column_origin_name(statement, i);
      origins_.push_back(table != nullptr && origin != nullptr &&
                                 EqualsNoCase(table, base_.table)
                             ? origin
                             : "");
    }
  }

  Status StartSnapshot(const std::string& sql) {
    sql_ = sql;
    Status status = connection_->Acquire("open a snapshot", sql_, &statement_);
    if (!status.ok()) return status;
    ReadNames(statement_, 0);
    return Prime();
  }

  // Binds the parameters and reads the first row and the one after it.
  Status Prime() {
    Status status = BindAll(*connection_, "open a snapshot", statement_, parameters_);
    if (!status.ok()) return status;
    has_row_ = false;
    has_next_ = false;
    status = StepInto(&next_);
    if (!status.ok()) return status;
    return Advance();
  }

  // Makes the row read ahead current and reads the next one. Once the last
  // row is read the statement is reset, so a finished snapshot holds no lock.
  Status Advance() {
    has_row_ = has_next_;
    if (!has_row_) return Status();
    std::swap(current_, next_);
    return StepInto(&next_);
  }

  Status StepInto(std::vector<Value>* values) {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
      ReadRow(statement_, 0, values);
      has_next_ = true;
      return Status();
    }
    has_next_ = false;
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) return connection_->Error("read a snapshot", rc);
    return Status();
  }

  Status LoadDynaset(const std::string& sql) {
    base_ = FindBaseTable(sql);
    std::string query = sql;
    if (!base_.table.empty()) {
      query.insert(base_.insert_at, " " + QuoteName(base_.qualifier) + ".rowid,");
    }
    CachedStatement statement(connection_.get());
    Status status = statement.Prepare("open a dynaset", query);
    if (!status.ok() && !base_.table.empty()) {
      // Not a plain table after all (a view, a subquery): read-only.
      base_ = BaseTable();
      query = sql;
      CachedStatement plain(connection_.get());
      status = plain.Prepare("open a dynaset", query);
      if (!status.ok()) return status;
      return LoadRows(plain.get(), 0);
    }
    if (!status.ok()) return status;
    return LoadRows(statement.get(), base_.table.empty() ? 0 : 1);
  }

  Status LoadRows(sqlite3_stmt* statement, int first) {
    ReadNames(statement, first);
    Status status = BindAll(*connection_, "open a dynaset", statement, parameters_);
    if (!status.ok()) return status;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      if (first == 1) row.rowid = sqlite3_column_int64(statement, 0);
      ReadRow(statement, first, &row.values);
      rows_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return connection_->Error("read a dynaset", rc);
    position_ = 0;
    return Status();
  }

  void SkipDeleted() {
    while (position_ < rows_.size() && rows_[position_].deleted) ++position_;
  }

  std::shared_ptr<Connection> connection_;
  RecordsetType type_;
  std::vector<Value> parameters_;
  std::vector<std::string> names_;
  std::vector<std::string> origins_;  // table field of each result field; "" for none

  // Snapshot: the running statement, the current row and the row after it.
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;  // borrowed from the connection's cache
  bool has_row_ = false;
  bool has_next_ = false;
  std::vector<Value> current_;
  std::vector<Value> next_;

  // Dynaset: every row with its key, read at open.
  BaseTable base_;
  std::vector<Row> rows_;
  std::size_t position_ = 0;
  EditMode mode_ = EditMode::kNone;
  std::vector<Value> pending_;
  std::vector<bool> pending_set_;
};

// ---------------------------------------------------------------------------
// Crosstabs.

class GroupingCrosstab final : public Crosstab {
 public:
  GroupingCrosstab(std::shared_ptr<Connection> connection, OwnedStatement statement,
                   bool heading_no_case, bool pivot_no_case)
      : connection_(std::move(connection)),
        statement_(std::move(statement)),
        heading_no_case_(heading_no_case),
        pivot_no_case_(pivot_no_case) {}

  // An empty crosstab.
  explicit GroupingCrosstab(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  // Reads the first row; call once.
  Status Start() {
    if (!statement_) {
      at_end_ = true;
      return Status();
    }
    const Status status = StepPending();
    if (!status.ok()) return status;
    return NextGroup();
  }

  bool AtEnd() const override { return at_end_; }

  Status MoveNext() override {
    Status status = connection_->CheckOpen("read the crosstab");
    if (!status.ok()) return status;
    if (at_end_) {
      return Status::Failure(kNoCurrentRecord, "read the crosstab: there is no current row");
    }
    return NextGroup();
  }

  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

 private:
  static std::string_view ColumnView(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int bytes = sqlite3_column_bytes(statement, column);
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(bytes));
  }

  // Steps the statement; has_pending_ tells whether it stands on a row (the
  // first row of the next heading, not read yet).
  Status StepPending() {
    const int rc = sqlite3_step(statement_.get());
    has_pending_ = rc == SQLITE_ROW;
    if (has_pending_) return Status();
    sqlite3_reset(statement_.get());
    if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
    return Status();
  }

  // Gathers the rows of the next heading: its distinct pivot values, each in
  // the form of its first row, in the pivot column's order.
  Status NextGroup() {
    values_.clear();
    if (!has_pending_) {
      at_end_ = true;
      heading_.clear();
      return Status();
    }
    heading_.assign(ColumnView(statement_.get(), 0));
    arena_.clear();
    spans_.clear();
    for (;;) {
      const std::string_view value = ColumnView(statement_.get(), 1);
      spans_.push_back({arena_.size(), value.size()});
      arena_.append(value);
      const Status status = StepPending();
      if (!status.ok()) {
        at_end_ = true;
        return status;
      }
      if (!has_pending_ ||
          CompareAs(heading_no_case_, ColumnView(statement_.get(), 0), heading_) != 0) {
        break;
      }
    }
    // Rows come in rowid order; of equal values the one met first (the
    // lowest position) is kept.
    order_.resize(spans_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    const auto view = [this](std::uint32_t i) {
      return std::string_view(arena_).substr(spans_[i].first, spans_[i].second);
    };
    const bool no_case = pivot_no_case_;
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int c = CompareAs(no_case, view(a), view(b));
      return c < 0 || (c == 0 && a < b);
    });
    std::string_view previous;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const std::string_view value = view(order_[k]);
      if (k > 0 && CompareAs(no_case, previous, value) == 0) continue;
      values_.emplace_back(value);
      previous = value;
    }
    return Status();
  }

  std::shared_ptr<Connection> connection_;
  OwnedStatement statement_;
  bool heading_no_case_ = false;
  bool pivot_no_case_ = false;
  bool at_end_ = false;
  bool has_pending_ = false;  // the statement stands on the next heading's first row
  std::string heading_;
  std::vector<std::string> values_;
  // The current heading's pivot values, one after the other, and where each is.
  std::string arena_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::vector<std::uint32_t> order_;
};

}  // namespace

// ---------------------------------------------------------------------------

struct Database::Impl {
  // Null once the database is closed.
  std::shared_ptr<Connection> connection;

  Status Live(std::string_view operation, const std::string& path, Connection** out) const {
    if (!connection) {
      return Status::Failure(kDatabaseClosed,
                             std::string(operation) + ": the database " + path + " is closed");
    }
    *out = connection.get();
    return connection->CheckOpen(operation);
  }
};

Database::Database(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}

Database::~Database() { (void)Close(); }

namespace {

// Opens `path` with SQLite and sets what every connection of ours needs.
Status OpenConnection(const std::string& path, std::shared_ptr<Connection>* connection) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Failure(kEngineErrorBase + (rc & 0xff), "open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto opened = std::make_shared<Connection>(db, path);
  // A run commits once per document, and each commit dirties a page of the
  // word index (and of the vocabulary) per word: checkpoints every 1000
  // pages, SQLite's default, would copy those pages back and sync the file
  // every few documents. Every 10,000 pages (40 MB) the same hot pages are
  // copied once for many documents; afterwards the log is cut back to 64 MB.
  (void)opened->Exec("open " + path,
                     "PRAGMA wal_autocheckpoint = 10000; PRAGMA journal_size_limit = 67108864;");
  // A search reads rows all over the file (each matching word's rows lie
  // where its documents were written); reading them through a map of the
  // file instead of a read call per page makes it a third faster. The file
  // only ever grows (nothing here vacuums it), so the map stays valid.
  (void)opened->Exec("open " + path, kMapFile);
  // Debian's SQLite zeroes every page it frees, which makes emptying the
  // index (or dropping one of its indexes) write the whole of it once more:
  // 6 s instead of 0.3 s for half a gigabyte. The index holds the words of
  // the site's own documents; FAST still clears deleted rows on the pages
  // that are written anyway.
  (void)opened->Exec("open " + path, "PRAGMA secure_delete = FAST;");
  if (RegisterFunctions(db) != SQLITE_OK) return opened->Error("register LIKE", sqlite3_errcode(db));
  *connection = std::move(opened);
  return Status();
}

Status UseWal(Connection& connection) {
  // WAL lets readers in other processes go on while one connection writes;
  // with synchronous NORMAL a commit does not wait for the disk, and a crash
  // of the program still loses nothing that was committed.
  return connection.Exec("set the journal mode",
                         "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
}

Status NotAnIndexDatabase(const std::string& path, std::string_view why) {
  return Status::Failure(kNotAnIndexDatabase,
                         "open " + path + ": not an index database (" + std::string(why) + ")");
}

}  // namespace

Status Database::Create(const std::string& path, std::string_view locale, int options,
                        std::unique_ptr<Database>* database) {
  (void)locale;
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Status::Failure(kDatabaseExists, "create " + path + ": a file of that name exists");
    }
    return ErrnoStatus("create " + path, errno);
  }
  ::close(fd);
  const auto remove_file = [&path]() {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  };
  std::shared_ptr<Connection> connection;
  Status status = OpenConnection(path, &connection);
  if (status.ok()) status = UseWal(*connection);
  if (status.ok()) {
    status = connection->Exec("create " + path,
                              "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(options) + ";");
  }
  if (!status.ok()) {
    connection.reset();
    remove_file();
    return status;
  }
  connection->NoteFiles();
  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  database->reset(new Database(std::move(impl), path));
  return Status();
}

Status Database::Open(const std::string& path, std::unique_ptr<Database>* database) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return Status::Failure(kFileNotFound, "open " + path + ": the file does not exist");
    }
    return ErrnoStatus("open " + path, errno);
  }
  if (S_ISDIR(info.st_mode)) return NotAnIndexDatabase(path, "it is a folder");
  if (!S_ISREG(info.st_mode)) return NotAnIndexDatabase(path, "it is not a regular file");

  std::shared_ptr<Connection> connection;
  Status status = OpenConnection(path, &connection);
  if (!status.ok()) return status;

  // Look before changing anything: a file we refuse stays as it was.
  for (const KnownTable& table : kIndexSchema) {
    std::vector<ColumnInfo> columns;
    std::string stored_name;
    status = TableColumns(*connection, table.name, &columns, &stored_name);
    if (status.number() == kTableNotFound) {
      return NotAnIndexDatabase(path, "it has no table " + std::string(table.name));
    }
    if (!status.ok()) {
      const std::string message = sqlite3_errmsg(connection->db());
      const int code = sqlite3_errcode(connection->db()) & 0xff;
      if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT) {
        return NotAnIndexDatabase(path, message);
      }
      return status;
    }
    for (std::string_view field : table.fields) {
      const bool present = std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
        return EqualsNoCase(c.name, field);
      });
      if (!present) {
        return NotAnIndexDatabase(path, "table " + std::string(table.name) + " has no field " +
                                            std::string(field));
      }
    }
  }

  CachedStatement mode(connection.get());
  if (mode.Prepare("open " + path, "PRAGMA journal_mode").ok() &&
      sqlite3_step(mode.get()) == SQLITE_ROW && !EqualsNoCase(ColumnText(mode.get(), 0), "wal")) {
    sqlite3_reset(mode.get());
    (void)UseWal(*connection);  // a read-only file stays in its mode
  } else {
    sqlite3_reset(mode.get());
    (void)connection->Exec("open " + path, "PRAGMA synchronous = NORMAL;");
  }
  RepairIndexFile(*connection);
  connection->NoteFiles();

  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  database->reset(new Database(std::move(impl), path));
  return Status();
}

Status Database::AppendTableDef(TableDef* definition) {
  const std::string operation = "create table " + definition->name();
  Connection* live = nullptr;
  Status status = impl_->Live(operation, path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (definition->database_ != nullptr) {
    return Status::Failure(kNotSupported, operation + ": the definition was appended already");
  }
  if (definition->fields().empty()) {
    return Status::Failure(kNoFields, operation + " in " + path_ + ": the table has no fields");
  }
  if (IsInternalTable(definition->name())) {
    return Status::Failure(kNotSupported,
                           operation + " in " + path_ + ": the name is reserved for the engine");
  }
  std::string sql = "CREATE TABLE " + QuoteName(definition->name()) + " (";
  bool has_word_field = false;
  for (std::size_t i = 0; i < definition->fields().size(); ++i) {
    const FieldDef& field = definition->fields()[i];
    if (i > 0) sql += ", ";
    sql += QuoteName(field.name);
    if (field.type == FieldType::kLong) {
      sql += " INTEGER";
    } else {
      sql += EqualsNoCase(field.name, kExactTextField) ? " TEXT" : " TEXT COLLATE NOCASE";
    }
    has_word_field = has_word_field || EqualsNoCase(field.name, kWordField);
  }
  sql += ")";
  const bool word_table = EqualsNoCase(definition->name(), kWordTable) && has_word_field;
  status = InSavepoint(connection, operation, [&]() {
    Status created = connection.Exec(operation, sql);
    if (created.ok() && word_table) created = CreateVocabulary(connection, false);
    return created;
  });
  if (!status.ok()) return status;
  definition->database_ = this;
  return Status();
}

Status TableDef::AppendIndex(const IndexDef& index) {
  const std::string operation = "create index " + index.name + " on table " + name_;
  if (database_ == nullptr) {
    return Status::Failure(kNotSupported, operation + ": the table definition was not appended");
  }
  Connection* live = nullptr;
  Status status = database_->impl_->Live(operation, database_->path(), &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (index.fields.empty()) {
    return Status::Failure(kNoFields,
                           operation + " in " + connection.path() + ": the index has no fields");
  }
  std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                    QuoteName(SqliteIndexName(name_, index.name)) + " ON " + QuoteName(name_) +
                    " (";
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    sql += (i ? ", " : "") + QuoteName(index.fields[i].name);
  }
  sql += ")";
  return InSavepoint(connection, operation, [&]() {
    Status created = connection.Exec(operation, sql);
    if (created.ok() && EqualsNoCase(name_, kWordTable)) created = WritePlannerHints(connection);
    return created;
  });
}

Status Database::OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) {
  Connection* live = nullptr;
  Status status = impl_->Live("open table " + std::string(table), path_, &live);
  if (!status.ok()) return status;
  return TableRecordset::Open(impl_->connection, table, RecordsetType::kTable, recordset);
}

Status Database::OpenRecordset(std::string_view sql, RecordsetType type,
                               const std::vector<Value>& parameters,
                               std::unique_ptr<Recordset>* recordset) {
  Connection* live = nullptr;
  Status status = impl_->Live("open a recordset", path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  std::vector<SqlToken> tokens;
  if (LexSql(sql, &tokens).ok()) {
    const SqlToken* only = nullptr;
    int significant = 0;
    for (const SqlToken& token : tokens) {
      if (token.kind == SqlToken::Kind::kSpace || token.kind == SqlToken::Kind::kComment) continue;
      ++significant;
      only = &token;
    }
    if (significant == 1 &&
        (only->kind == SqlToken::Kind::kQuotedName ||
         (only->kind == SqlToken::Kind::kWord && !EqualsNoCase(only->name, "SELECT")))) {
      if (!parameters.empty()) {
        return Status::Failure(kTooFewParameters, "open table " + only->name +
                                                      ": a table takes no parameters");
      }
      return TableRecordset::Open(impl_->connection, only->name,
                                  type == RecordsetType::kTable ? RecordsetType::kDynaset : type,
                                  recordset);
    }
  }
  return SelectRecordset::Open(impl_->connection, connection.Translate(sql), type, parameters,
                               recordset);
}

Status Database::OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab) {
  Connection* live = nullptr;
  Status status = impl_->Live("open a crosstab", path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  CrosstabQuery query;
  status = ParseCrosstab(transform_sql, &query);
  if (!status.ok()) return status;
  const std::string operation = "crosstab query on table " + query.table;

  std::vector<ColumnInfo> columns;
  std::string table;
  status = TableColumns(connection, query.table, &columns, &table);
  if (!status.ok()) return status;
  const auto column = [&](const std::string& name) -> const ColumnInfo* {
    for (const ColumnInfo& c : columns) {
      if (EqualsNoCase(c.name, name)) return &c;
    }
    return nullptr;
  };
  const ColumnInfo* heading = column(query.heading);
  const ColumnInfo* pivot = column(query.pivot);
  if (heading == nullptr || pivot == nullptr) {
    return Status::Failure(kUnknownField, operation + " in " + path_ + ": table " + table +
                                              " has no field " +
                                              (heading == nullptr ? query.heading : query.pivot));
  }
  const std::string criteria = query.criteria.empty() ? "1" : query.criteria;
  const std::string quoted_table = QuoteName(query.table);  // criteria may qualify with it
  const std::string heading_column = quoted_table + "." + QuoteName(heading->name);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot->name);
  const std::string select = "SELECT " + heading_column + ", " + pivot_column + " FROM " +
                             QuoteName(table) + " AS " + quoted_table;
  const std::string not_null =
      " AND " + heading_column + " IS NOT NULL AND " + pivot_column + " IS NOT NULL";
  const std::string order = " ORDER BY " + heading_column + ", " + quoted_table + ".rowid";

  std::string sql;
  bool empty = false;
  std::vector<std::string> words;  // bound to the row query's IN list
  // Looked up for every search: a bulk load drops the vocabulary and a
  // repair builds it while this connection stays open. Whenever it exists it
  // is complete (both happen in one transaction).
  if (connection.use_vocabulary && EqualsNoCase(table, kWordTable) &&
      EqualsNoCase(pivot->name, kWordField) && TableExists(connection, kVocabularyTable)) {
    // Judge each distinct word once. If the criteria name anything but the
    // word (another field), the vocabulary cannot judge them: then the rows
    // are grouped as below.
    OwnedStatement judge;
    const std::string judge_sql = "SELECT woord, uses FROM (SELECT woord, uses FROM \"vocabulary\") AS " +
                                  quoted_table + " WHERE (" + criteria + ")";
    if (connection.PrepareOwned(operation, judge_sql, &judge).ok()) {
      // Rows are only ever appended, so the last rowid is near the row count.
      double all_rows = 0;
      CachedStatement last(&connection);
      if (last.Prepare(operation, "SELECT max(rowid) FROM " + QuoteName(table)).ok() &&
          sqlite3_step(last.get()) == SQLITE_ROW) {
        all_rows = sqlite3_column_double(last.get(), 0);
      }
      const std::string word_index = IndexOnField(connection, table, pivot->name);
      bool few = !word_index.empty();
      double matching_rows = 0;
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
        words.push_back(ColumnText(judge.get(), 0));
        matching_rows += sqlite3_column_double(judge.get(), 1);
        if (words.size() > kMaxBoundWords || matching_rows * kVocabularyPlanShare > all_rows) {
          few = false;  // walking is cheaper: no need to judge the rest
          break;
        }
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(operation, rc);
      if (words.empty()) {
        empty = true;
      } else if (few) {
        // Few rows: fetch them word by word through the word index and sort.
        // The criteria are applied again to each row, so a row matches
        // exactly when it would without the vocabulary.
        std::string marks;
        for (std::size_t i = 0; i < words.size(); ++i) marks += i ? ", ?" : "?";
        sql = select + " INDEXED BY " + QuoteName(word_index) + " WHERE " + pivot_column +
              " IN (" + marks + ") AND (" + criteria + ")" + not_null + order;
      }
    }
    if (sql.empty()) words.clear();
  }
  if (!empty && sql.empty()) {
    // Many rows (or no vocabulary): walk the rows in heading order.
    const std::string heading_index = IndexOnField(connection, table, heading->name);
    sql = select + (heading_index.empty() ? "" : " INDEXED BY " + QuoteName(heading_index)) +
          " WHERE (" + criteria + ")" + not_null + order;
  }

  std::unique_ptr<GroupingCrosstab> opened;
  if (empty) {
    opened = std::make_unique<GroupingCrosstab>(impl_->connection);
  } else {
    OwnedStatement statement;
    status = connection.PrepareOwned(operation, sql, &statement);
    if (!status.ok()) return status;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const int rc = sqlite3_bind_text64(statement.get(), static_cast<int>(i + 1), words[i].data(),
                                         words[i].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      if (rc != SQLITE_OK) return connection.Error(operation, rc);
    }
    opened = std::make_unique<GroupingCrosstab>(impl_->connection, std::move(statement),
                                                heading->no_case, pivot->no_case);
  }
  status = opened->Start();
  if (!status.ok()) return status;
  *crosstab = std::move(opened);
  return Status();
}

Status Database::Execute(std::string_view sql, const std::vector<Value>& parameters) {
  const std::string operation = "execute " + std::string(sql.substr(0, 60));
  Connection* live = nullptr;
  Status status = impl_->Live(operation, path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  const std::string& translated = connection.Translate(sql);

  // Emptying the index table row by row would run the vocabulary trigger
  // for every row; without it SQLite drops the table's pages at once.
  if (parameters.empty()) {
    std::vector<SqlToken> tokens;
    if (LexSql(translated, &tokens).ok()) {
      std::vector<const SqlToken*> s;
      for (const SqlToken& token : tokens) {
        if (token.kind != SqlToken::Kind::kSpace && token.kind != SqlToken::Kind::kComment) {
          s.push_back(&token);
        }
      }
      while (!s.empty() && s.back()->text == ";") s.pop_back();
      if (s.size() == 3 && s[0]->kind == SqlToken::Kind::kWord &&
          EqualsNoCase(s[0]->name, "DELETE") && s[1]->kind == SqlToken::Kind::kWord &&
          EqualsNoCase(s[1]->name, "FROM") &&
          (s[2]->kind == SqlToken::Kind::kWord || s[2]->kind == SqlToken::Kind::kQuotedName) &&
          EqualsNoCase(s[2]->name, kWordTable) && TableExists(connection, kVocabularyTable)) {
        status = InSavepoint(connection, operation, [&]() {
          Status step = connection.Exec(operation, "DROP TRIGGER IF EXISTS \"vocabulary_delete\";");
          if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"index\";");
          if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"vocabulary\";");
          if (step.ok()) step = connection.Exec(operation, kVocabularyDeleteTrigger);
          return step;
        });
        if (status.ok()) connection.NoteWrite();
        return status;
      }
    }
  }

  CachedStatement statement(&connection);
  status = statement.Prepare(operation, translated);
  if (!status.ok()) return status;
  status = BindAll(connection, operation, statement.get(), parameters);
  if (!status.ok()) return status;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  connection.NoteWrite();
  return Status();
}

Status Database::BeginTrans() {
  Connection* live = nullptr;
  Status status = impl_->Live("begin a transaction", path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported,
                           "begin a transaction in " + path_ + ": a transaction is already open");
  }
  // IMMEDIATE takes the write lock now (waiting for another writer), so the
  // transaction cannot fail later for want of it.
  return connection.Exec("begin a transaction", "BEGIN IMMEDIATE;");
}

namespace {

// Readers that never all pause at once (a busy web search) each read the
// snapshot of some older commit, so no checkpoint reaches the end of the log
// and the log never starts again from its beginning: it grows by every
// commit, by gigabytes while a run writes. Once it holds kLogRestartFactor
// times its size limit (journal_size_limit), the writer copies the log into
// the file and starts it anew, trying again for up to the busy timeout until
// the readers of older commits have finished; readers that begin meanwhile
// read the file and never wait. The tries poll with the busy handler off: a
// checkpoint waiting inside the handler was starved for the whole timeout
// by readers that kept arriving. A restart that still fails is tried again
// only after the log has grown by another limit, so a reader that holds its
// snapshot for long costs the writer one wait per limit, not one per commit.
constexpr std::int64_t kLogRestartFactor = 4;
constexpr int kLogRestartPollMs = 20;

void RestartLogIfOverrun(Connection& connection) {
  struct stat log {};
  if (::stat((connection.path() + "-wal").c_str(), &log) != 0) return;
  if (log.st_size < connection.log_restart_retry_bytes) return;
  std::int64_t limit = 0;
  {
    CachedStatement pragma(&connection);
    if (!pragma.Prepare("read the log size limit", "PRAGMA journal_size_limit").ok() ||
        sqlite3_step(pragma.get()) != SQLITE_ROW) {
      return;
    }
    limit = sqlite3_column_int64(pragma.get(), 0);
  }  // reset here: a statement still stepping would refuse the checkpoint
  if (limit <= 0 || log.st_size < kLogRestartFactor * limit) return;
  sqlite3_busy_timeout(connection.db(), 0);
  int rc = SQLITE_BUSY;
  for (int waited_ms = 0, pause_ms = 1; waited_ms <= kBusyTimeoutMs; waited_ms += pause_ms) {
    rc = sqlite3_wal_checkpoint_v2(connection.db(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr,
                                   nullptr);
    if (rc != SQLITE_BUSY) break;
    pause_ms = std::min(2 * pause_ms, kLogRestartPollMs);
    sqlite3_sleep(pause_ms);
  }
  sqlite3_busy_timeout(connection.db(), kBusyTimeoutMs);
  connection.log_restart_retry_bytes = rc == SQLITE_OK ? 0 : log.st_size + limit;
}

}  // namespace

Status Database::CommitTrans() {
  Connection* live = nullptr;
  Status status = impl_->Live("commit", path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (!connection.InTransaction()) {
    return Status::Failure(kNoTransaction, "commit in " + path_ + ": no transaction is open");
  }
  status = connection.Exec("commit", "COMMIT;");
  // The commit stands whatever becomes of the log.
  if (status.ok()) RestartLogIfOverrun(connection);
  return status;
}

Status Database::Rollback() {
  Connection* live = nullptr;
  Status status = impl_->Live("roll back", path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (!connection.InTransaction()) {
    return Status::Failure(kNoTransaction, "roll back in " + path_ + ": no transaction is open");
  }
  status = connection.Exec("roll back", "ROLLBACK;");
  connection.NoteWrite();
  return status;
}

Status Database::DeferWordIndexes(bool* deferred) {
  *deferred = false;
  const std::string operation = "defer the word indexes";
  Connection* live = nullptr;
  Status status = impl_->Live(operation, path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (connection.bulk_lock.held()) {
    *deferred = true;
    return Status();
  }
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported, operation + " in " + path_ + ": a transaction is open");
  }
  if (sqlite3_db_readonly(connection.db(), "main") == 1 || !TableExists(connection, kWordTable)) {
    return Status();
  }
  // Taken before the file changes and let go only once it is whole again.
  if (!connection.bulk_lock.TryAcquire(path_)) return Status();
  status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  if (!status.ok()) {
    connection.bulk_lock.Release();
    return status;
  }
  bool empty = false;
  {
    CachedStatement any(&connection);
    status = any.Prepare(operation, "SELECT 1 FROM " + QuoteName(kWordTable) + " LIMIT 1");
    if (status.ok()) {
      const int rc = sqlite3_step(any.get());
      if (rc == SQLITE_DONE) {
        empty = true;
      } else if (rc != SQLITE_ROW) {
        status = connection.Error(operation, rc);
      }
    }
  }
  if (status.ok() && empty) status = DropWordIndexes(connection);
  if (status.ok() && empty) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok() || !empty) {
    if (connection.InTransaction()) (void)connection.Exec(operation, "ROLLBACK;");
    connection.bulk_lock.Release();
    return status;
  }
  connection.NoteWrite();
  // The load reads little but the pages it writes, and a map would keep
  // every page it touched in the process's memory.
  (void)connection.Exec(operation, "PRAGMA mmap_size = 0;");
  *deferred = true;
  return Status();
}

Status Database::RestoreWordIndexes() {
  const std::string operation = "restore the word indexes";
  Connection* live = nullptr;
  Status status = impl_->Live(operation, path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  if (!connection.bulk_lock.held()) return Status();
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported, operation + " in " + path_ + ": a transaction is open");
  }
  status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  if (status.ok()) status = BuildWordIndexes(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) {
    if (connection.InTransaction()) (void)connection.Exec(operation, "ROLLBACK;");
    return status;  // still held: Close tries again, and after this process the next Open
  }
  connection.NoteWrite();
  connection.bulk_lock.Release();
  (void)connection.Exec(operation, kMapFile);
  RestartLogIfOverrun(connection);
  return Status();
}

bool Database::WordIndexesDeferred() const {
  return impl_->connection && impl_->connection->bulk_lock.held();
}

Status Database::Close() {
  if (!impl_->connection) return Status();
  Connection& connection = *impl_->connection;
  if (connection.InTransaction()) (void)connection.Exec("close", "ROLLBACK;");
  // Once this connection is gone the lock goes too, and the next Open builds them.
  if (connection.bulk_lock.held()) (void)RestoreWordIndexes();
  connection.MarkClosed();
  impl_->connection.reset();  // the last recordset to go closes the SQLite connection
  return Status();
}

void Database::UseVocabulary(bool use) {
  if (impl_->connection) impl_->connection->use_vocabulary = use;
}

Status Database::CountRows(std::string_view table, std::int64_t* count) {
  *count = 0;
  const std::string operation = "count the rows of " + std::string(table);
  Connection* live = nullptr;
  Status status = impl_->Live(operation, path_, &live);
  if (!status.ok()) return status;
  Connection& connection = *live;
  std::string sql = "SELECT count(*) FROM " + QuoteName(table);
  if (connection.use_vocabulary && EqualsNoCase(table, kWordTable) &&
      WordIndexesComplete(connection)) {
    // The vocabulary counts the rows of every word; the rows without one
    // are found through the word index. One statement: one view of the file.
    sql = "SELECT (SELECT coalesce(sum(uses), 0) FROM " + QuoteName(kVocabularyTable) +
          ") + (SELECT count(*) FROM " + QuoteName(kWordTable) + " WHERE " +
          QuoteName(kWordField) + " IS NULL)";
  }
  CachedStatement statement(&connection);
  status = statement.Prepare(operation, sql);
  if (!status.ok()) return status;
  const int rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return connection.Error(operation, rc);
  *count = sqlite3_column_int64(statement.get(), 0);
  return Status();
}

bool Database::HasVocabulary() const {
  Connection* live = nullptr;
  return impl_->Live("find the vocabulary", path_, &live).ok() &&
         TableExists(*live, kVocabularyTable);
}

}  // namespace quorvel::platform
