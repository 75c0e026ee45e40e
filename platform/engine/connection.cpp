#include "platform/engine/connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/engine/main_file_read.h"
#include "platform/folded_like.h"
#include "platform/like_pattern.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::engine {

namespace {

constexpr std::size_t kMaxIdleStatements = 96;
constexpr std::size_t kMaxTranslations = 256;
// How much of the file a connection reads through a map. A reader (the web
// search) maps all of it, as far as it grows: SQLite maps no more than the
// file holds and takes at most what its build allows (Debian's: 2 GiB less
// 64 KiB), beyond which every page is a read call; on a 1.8 GB index a rare
// word took 0.9 of the time the 1 GiB map gave it. The map is read-only and
// shared, so it costs address space and no memory that a ceiling on data
// (RLIMIT_DATA) counts. A writer keeps 1 GiB: its pages stay resident
// through the map, and a full build of that index that mapped all of it
// peaked at 1.2 GB instead of 0.5 GB. A 32-bit address space maps 256 MiB.
const char* MapFileSql(sqlite3* db) {
  if (sizeof(void*) < 8) return "PRAGMA mmap_size = 268435456;";
  return sqlite3_db_readonly(db, "main") == 1 ? "PRAGMA mmap_size = 1099511627776;"
                                               : "PRAGMA mmap_size = 1073741824;";
}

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
  LikePattern* compiled = nullptr;
  try {
    compiled = new LikePattern(std::string_view(
        pattern == nullptr ? "" : pattern,
        static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
  } catch (const std::bad_alloc&) {
    // No exception may cross the engine's frames; under a memory ceiling it
    // reports running out like any allocation of its own.
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_int(context, compiled->Matches(text_view) ? 1 : 0);
  // SQLite owns `compiled` from here on, also when it cannot keep it.
  sqlite3_set_auxdata(context, 0, compiled, [](void* p) { delete static_cast<LikePattern*>(p); });
}

// like(pattern, text) of an index made under the letters option "unicode".
void FoldedLikeFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::string_view text = ArgumentText(arguments[1]);
  if (auto* cached = static_cast<FoldedLikePattern*>(sqlite3_get_auxdata(context, 0))) {
    sqlite3_result_int(context, cached->Matches(text) ? 1 : 0);
    return;
  }
  FoldedLikePattern* compiled = nullptr;
  try {
    compiled = new FoldedLikePattern(ArgumentText(arguments[0]));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_int(context, compiled->Matches(text) ? 1 : 0);
  sqlite3_set_auxdata(context, 0, compiled,
                      [](void* p) { delete static_cast<FoldedLikePattern*>(p); });
}

// The pointer type of a bound RowTest: SQL text cannot make one.
constexpr char kRowTestType[] = "quorvel_row_test";

void RowTestFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto* test = count < 1 ? nullptr
                               : static_cast<const RowTest*>(
                                     sqlite3_value_pointer(arguments[0], kRowTestType));
  if (test == nullptr) {
    sqlite3_result_error(context, "quorvel_test takes a test that the program binds", -1);
    return;
  }
  try {
    sqlite3_result_int(context, (*test)(arguments + 1, count - 1) ? 1 : 0);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);  // no exception crosses the engine's frames
  }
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
  if (rc == SQLITE_OK) {
    // Not deterministic: the same arguments may bind another test. Only the
    // program's own statements call it, never a view or trigger of the file.
    rc = sqlite3_create_function_v2(db, "quorvel_test", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    nullptr, RowTestFunction, nullptr, nullptr, nullptr);
  }
  return rc;
}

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

}  // namespace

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

std::string_view ColumnView(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int bytes = sqlite3_column_bytes(statement, column);
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(bytes));
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  return std::string(ColumnView(statement, column));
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

int BindRowTest(sqlite3_stmt* statement, int position, const RowTest* test) {
  return sqlite3_bind_pointer(statement, position, const_cast<RowTest*>(test), kRowTestType,
                              nullptr);
}

std::string_view ArgumentText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return {text == nullptr ? "" : text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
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

Connection::~Connection() {
  FinalizeIdle();
  sqlite3_close_v2(db_);
  RemoveOrphanedLog();
}

void Connection::MarkClosed() {
  closed_ = true;
  FinalizeIdle();
}

Status Connection::CheckOpen(std::string_view operation) const {
  if (!closed_) return Status();
  return Status::Failure(kDatabaseClosed,
                         std::string(operation) + ": the database " + path_ + " is closed");
}

// The codes that failure_numbers.h names are SQLite's own.
static_assert(kEngineBusy == kEngineErrorBase + SQLITE_BUSY);
static_assert(kEngineLocked == kEngineErrorBase + SQLITE_LOCKED);
static_assert(kEngineReadOnly == kEngineErrorBase + SQLITE_READONLY);
static_assert(kEngineIoError == kEngineErrorBase + SQLITE_IOERR);
static_assert(kEngineDiskFull == kEngineErrorBase + SQLITE_FULL);
static_assert(kEngineCannotOpen == kEngineErrorBase + SQLITE_CANTOPEN);

Status Connection::Error(std::string_view operation, int rc) const {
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

Status Connection::Exec(std::string_view operation, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return Error(operation, rc);
  return Status();
}

Status Connection::PrepareOwned(std::string_view operation, const std::string& sql,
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

Status Connection::Acquire(std::string_view operation, const std::string& sql,
                           sqlite3_stmt** statement) {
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

void Connection::Release(const std::string& sql, sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (closed_ || idle_count_ >= kMaxIdleStatements) {
    sqlite3_finalize(statement);
    return;
  }
  idle_[sql].push_back(statement);
  ++idle_count_;
}

const std::string& Connection::Translate(std::string_view sql) {
  auto found = translations_.find(std::string(sql));
  if (found != translations_.end()) return found->second;
  if (translations_.size() >= kMaxTranslations) translations_.clear();
  return translations_.emplace(std::string(sql), TranslateSql(sql)).first->second;
}

void Connection::NoteFiles() {
  database_file_ = Identify(path_);
  log_file_ = Identify(path_ + "-wal");
  index_file_ = Identify(path_ + "-shm");
}

void Connection::FinalizeIdle() {
  for (auto& [sql, statements] : idle_) {
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  }
  idle_.clear();
  idle_count_ = 0;
}

Connection::FileIdentity Connection::Identify(const std::string& path) {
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
void Connection::RemoveOrphanedLog() {
  const FileIdentity now = Identify(path_);
  if (!database_file_.known || !now.known || now == database_file_) return;
  for (const auto& [suffix, identity] :
       {std::pair{"-wal", log_file_}, std::pair{"-shm", index_file_}}) {
    const std::string name = path_ + suffix;
    if (identity.known && Identify(name) == identity) ::unlink(name.c_str());
  }
}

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

// Opens `path` with SQLite and sets what every connection of ours needs.
Status OpenConnection(const std::string& path, OpenMode mode,
                      std::shared_ptr<Connection>* connection, bool main_file_alone) {
  sqlite3* db = nullptr;
  const int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int rc =
      main_file_alone
          ? sqlite3_open_v2(ImmutableUri(path).c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
          : sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Failure(kEngineErrorBase + (rc & 0xff), "open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto opened = std::make_shared<Connection>(db, path);
  // A run commits once per document, and each commit dirties a page of the
  // word index (and of the word counts) per word: checkpoints every 1000
  // pages, SQLite's default, would copy those pages back and sync the file
  // every few documents. Every 10,000 pages (40 MB) the same hot pages are
  // copied once for many documents; afterwards the log is cut back to 64 MB.
  (void)opened->Exec("open " + path,
                     "PRAGMA wal_autocheckpoint = 10000; PRAGMA journal_size_limit = 67108864;");
  // A search reads rows all over the file (each matching word's rows lie
  // where its documents were written); reading them through a map of the
  // file instead of a read call per page makes it a third faster. The file
  // only ever grows (nothing here vacuums it), so the map stays valid.
  // Not so while the file is read without its log: an outside tool that
  // vacuums it meanwhile may shrink it under the map, and a read past its
  // end would end the program instead of failing the read.
  (void)opened->Exec("open " + path, main_file_alone ? "PRAGMA mmap_size = 0;" : MapFileSql(db));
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

Status Connection::UseLetterRule(LetterRule rule) {
  if (rule == letters_) return Status();
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  const int rc = sqlite3_create_function_v2(
      db_, "like", 2, kFlags, nullptr,
      rule == LetterRule::kUnicode ? FoldedLikeFunction : LikeFunction, nullptr, nullptr,
      nullptr);
  if (rc != SQLITE_OK) return Error("register LIKE", rc);
  letters_ = rule;
  return Status();
}

Status UseWal(Connection& connection) {
  // WAL lets readers in other processes go on while one connection writes;
  // with synchronous NORMAL a commit does not wait for the disk, and a crash
  // of the program still loses nothing that was committed.
  return connection.Exec("set the journal mode",
                         "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
}

void KeepLogFiles(Connection& connection) {
  // Without this, the last connection to close deletes the log and its
  // index, and a reader that may not create files in the folder (the web
  // search under the web server's account) cannot open the file at all.
  // With them in place, and readable, it reads through SQLite's read-only
  // WAL support. SQLite makes both with the database file's permissions; a
  // clean close still checkpoints and empties the log.
  int persist = 1;
  (void)sqlite3_file_control(connection.db(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

void MapFile(Connection& connection, bool map) {
  (void)connection.Exec("map the file", map ? MapFileSql(connection.db()) : "PRAGMA mmap_size = 0;");
}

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

}  // namespace quorvel::platform::engine
