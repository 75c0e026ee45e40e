/*
 * Implements the index store on an SQLite file: creating and opening the file, defining tables and
 * indexes, turning the programs' SQL into recordsets, crosstabs and statements, and grouping
 * changes into transactions. Calls that touch the data first obtain a live connection from the
 * shared Impl and return its status if there is none. Table `index` is really a view over the
 * index layout, so several calls offer the work to the layout code first and fall back to plain
 * SQL. A plain transaction is a BEGIN IMMEDIATE; inside a batch or a replacement, which own that
 * outer transaction, it becomes the savepoint quorvel_part. The flags batching, replacing and
 * in_part record which of these is open, and Close uses them to decide what to keep and what to
 * undo.
 */
#include "platform/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/database_files.h"
#include "platform/database_impl.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/engine/grouping_crosstab.h"
#include "platform/engine/main_file_read.h"
#include "platform/engine/select_recordset.h"
#include "platform/engine/table_recordset.h"
#include "platform/index/bulk_load.h"
#include "platform/index/conversion.h"
#include "platform/index/crosstab.h"
#include "platform/index/layout.h"
#include "platform/index/letter_rule.h"
#include "platform/index/word_copy.h"
#include "platform/index/writer.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnInfo;
using engine::Connection;
using engine::OwnedStatement;

// A value that is neither a number nor text gives "", so the result does not tell such a value
// from an empty string.
std::string ValueText(const Value& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

namespace {

constexpr int kApplicationId = 0x51564C31;  // "QVL1" in the file header

// Fields of this name hold file names, which differ by case on Linux: they
// compare exactly. Every other text field compares without regard to case.
constexpr std::string_view kExactTextField = "bestand";

// Tables no statement or cursor of the programs sees: SQLite's own and
// those the index layout keeps for itself.
bool IsHiddenTable(std::string_view name) {
  // "sqlite_" is 7 characters, so a shorter name such as "sqlite" is not hidden, while
  // "SQLite_master" is, whatever its case.
  return IsLayoutTable(name) || (name.size() >= 7 && EqualsNoCase(name.substr(0, 7), "sqlite_"));
}

Status NoSuchTable(const Connection& connection, std::string_view table) {
  return Status::Failure(kTableNotFound, "open table " + std::string(table) + " in " +
                                             connection.path() + ": there is no such table");
}

Status NotAnIndexDatabase(const std::string& path, std::string_view why) {
  return Status::Failure(kNotAnIndexDatabase,
                         "open " + path + ": not an index database (" + std::string(why) + ")");
}

}  // namespace

Database::Database(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}

// The status of Close is dropped here; a caller that needs to know how the last transaction ended
// must finish it before the destructor runs.
Database::~Database() { (void)Close(); }

Status Database::Create(const std::string& path, std::string_view locale, int options,
                        std::unique_ptr<Database>* database) {
  (void)locale;
  // O_EXCL makes the check for an existing file and its creation one step, so of two programs
  // creating the same path one gets EEXIST. SQLite takes the empty file as a new, empty database.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Status::Failure(kDatabaseExists, "create " + path + ": a file of that name exists");
    }
    return ErrnoStatus("create " + path, errno);
  }
  ::close(fd);
  // Used only after the O_EXCL open above succeeded, so what it removes was made by this call. It
  // also covers the side files the engine may have left next to the path.
  const auto remove_file = [&path]() {
    for (const std::string& file : FilesInUseOf(path)) ::unlink(file.c_str());
  };
  std::shared_ptr<Connection> connection;
  Status status = engine::OpenConnection(path, OpenMode::kShared, &connection);
  // The journal mode is set before the header fields, so that the first content of the file is
  // already written in WAL mode.
  if (status.ok()) status = engine::UseWal(*connection);
  if (status.ok()) {
    status = connection->Exec("create " + path,
                              "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(options) + ";");
  }
  if (!status.ok()) {
    // The connection goes first, so that SQLite has let go of the files before they are unlinked.
    connection.reset();
    remove_file();
    return status;
  }
  engine::KeepLogFiles(*connection);
  connection->NoteFiles();
  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  database->reset(new Database(std::move(impl), path));
  return Status();
}

Status Database::Open(const std::string& path, std::unique_ptr<Database>* database,
                      OpenMode mode) {
  // The path is examined before SQLite sees it, so that a missing file, a folder and a device each
  // get their own message. stat follows links, so a link to a regular file passes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a part of the path which should be a folder is a file, as in
    // "a.mdb/b.mdb"; for the caller that is also a missing file.
    if (errno == ENOENT || errno == ENOTDIR) {
      return Status::Failure(kCouldNotFindFile, "open " + path + ": the file does not exist");
    }
    return ErrnoStatus("open " + path, errno);
  }
  if (S_ISDIR(info.st_mode)) return NotAnIndexDatabase(path, "it is a folder");
  if (!S_ISREG(info.st_mode)) return NotAnIndexDatabase(path, "it is not a regular file");

  std::unique_ptr<engine::MainFileRead> main_file_read;
  // Begin may succeed and still leave main_file_read null: the file is then read together with its
  // log. Whether it is null decides how the connection below is opened.
  if (mode == OpenMode::kReadOnly) {
    Status status = engine::MainFileRead::Begin(path, &main_file_read);
    if (!status.ok()) return status;
  }
  std::shared_ptr<Connection> connection;
  Status status =
      engine::OpenConnection(path, mode, &connection, main_file_read != nullptr);
  if (!status.ok()) return status;

  // Look before changing anything: a file we refuse stays as it was.
  status = CheckIndexSchema(*connection);
  if (!status.ok()) {
    // Adds the likely cause to SQLite's bare "read only" or "cannot open" when at least one of the
    // two log files is absent, for example "-wal" present and "-shm" gone. The error number stays
    // the same, so callers that test it are not affected.
    if (mode == OpenMode::kReadOnly &&
        (status.number() == kEngineErrorBase + SQLITE_READONLY ||
         status.number() == kEngineErrorBase + SQLITE_CANTOPEN) &&
        (::access((path + "-wal").c_str(), F_OK) != 0 ||
         ::access((path + "-shm").c_str(), F_OK) != 0)) {
      return Status::Failure(status.number(),
                             status.description() + " (" + path + "-wal or " + path +
                                 "-shm is missing, and reading may not create it)");
    }
    return status;
  }
  LetterRule letters = LetterRule::kAsciiLetters;
  // The rule is set before PrepareIndexFile may rework the file, so that the connection already
  // compares words by the file's own rule at that point.
  status = ReadLetterRule(*connection, &letters);
  if (status.ok()) status = connection->UseLetterRule(letters);
  if (!status.ok()) return status;

  // Everything in this block may write to the file, so a read-only connection skips it.
  if (mode == OpenMode::kShared) {
    CachedStatement journal(connection.get());
    if (journal.Prepare("open " + path, "PRAGMA journal_mode").ok() &&
        sqlite3_step(journal.get()) == SQLITE_ROW &&
        !EqualsNoCase(engine::ColumnText(journal.get(), 0), "wal")) {
      // The statement still stands on its row and so holds a read open; SQLite cannot switch the
      // journal mode until it is reset.
      sqlite3_reset(journal.get());
      (void)engine::UseWal(*connection);  // a read-only file stays in its mode
    } else {
      // WAL mode is stored in the file, but `synchronous` belongs to the connection, so it has to
      // be set at each open.
      sqlite3_reset(journal.get());
      (void)connection->Exec("open " + path, "PRAGMA synchronous = NORMAL;");
    }
    // Gives back no status to act on: the open succeeds whether or not the file could be brought
    // up to date.
    PrepareIndexFile(*connection);
  }
  // Also a reader run by the file's owner, which could delete them, leaves
  // the log files for the accounts that may only read them.
  engine::KeepLogFiles(*connection);
  connection->NoteFiles();

  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  // Kept for the life of the database, because ConfirmRead asks this object whether the file has
  // changed.
  impl->main_file_read = std::move(main_file_read);
  database->reset(new Database(std::move(impl), path));
  return Status();
}

bool Database::ReadsMainFileAlone() const { return impl_->main_file_read != nullptr; }

LetterRule Database::letters() const {
  // After Close there is no connection to ask, and the answer is the ASCII rule whatever the file
  // recorded.
  return impl_->connection ? impl_->connection->letters() : LetterRule::kAsciiLetters;
}

Status Database::RecordLetterRule(LetterRule rule) {
  const LiveConnection live = impl_->Live("record the letters rule", path_);
  if (!live.ok()) return live.status();
  // The file comes first: if the write fails, the connection goes on comparing by the rule the
  // file still has.
  Status status = WriteLetterRule(*live, rule);
  if (status.ok()) status = (*live).UseLetterRule(rule);
  return status;
}

Status Database::ConfirmRead() const {
  // Close drops main_file_read, and from then on this returns ok without looking at the file;
  // hence it has to be called before.
  if (!impl_->main_file_read || impl_->main_file_read->Unchanged()) return Status();
  return Status::Failure(kChangedWhileRead,
                         "read " + path_ + ": another program wrote to the file while it was "
                         "read without its log");
}

Status Database::AppendTableDef(TableDef* definition) {
  const std::string operation = "create table " + definition->name();
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  if (definition->appended()) {
    return Status::Failure(kNotSupported, operation + ": the definition was appended already");
  }
  // SQLite has no tables without columns, so this is refused here with a number of its own instead
  // of a syntax error.
  if (definition->fields().empty()) {
    return Status::Failure(kNoFields, operation + " in " + path_ + ": the table has no fields");
  }
  if (IsHiddenTable(definition->name())) {
    return Status::Failure(kNotSupported,
                           operation + " in " + path_ + ": the name is reserved for the engine");
  }
  // Leaving out the quotes, table t with a long field n and text fields bestand and naam gives
  // CREATE TABLE t (n INTEGER, bestand TEXT, naam TEXT COLLATE NOCASE).
  std::string sql = "CREATE TABLE " + QuoteName(definition->name()) + " (";
  for (std::size_t i = 0; i < definition->fields().size(); ++i) {
    const FieldDef& field = definition->fields()[i];
    if (i > 0) sql += ", ";
    sql += QuoteName(field.name);
    if (field.type == FieldType::kLong) {
      sql += " INTEGER";
    } else {
      sql += EqualsNoCase(field.name, kExactTextField) ? " TEXT" : " TEXT COLLATE NOCASE";
    }
  }
  sql += ")";
  // A savepoint works both inside and outside an open transaction, so a table can be made in the
  // middle of a batch, and a failure takes back only this step.
  Status status = engine::InSavepoint(connection, operation, [&]() {
    // Table `index` gets the layout that stores its pairs as numbers.
    if (IsIndexTableDefinition(definition->name(), definition->fields())) {
      // The statement built above is not used in this case; the layout makes its own tables.
      return CreateIndexTable(connection);
    }
    return connection.Exec(operation, sql);
  });
  if (!status.ok()) return status;
  // Done last, so that a definition whose creation failed is not marked and may be appended again.
  MarkAppended(definition, this);
  return Status();
}

Status Database::AppendIndexToTable(const std::string& table, const IndexDef& index) {
  const std::string operation = "create index " + index.name + " on table " + table;
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  if (index.fields.empty()) {
    return Status::Failure(kNoFields,
                           operation + " in " + connection.path() + ": the index has no fields");
  }
  // Table `index` is a view and SQLite cannot index a view, so the layout code handles the
  // request.
  if (IsIndexView(connection, table)) {
    return engine::InSavepoint(connection, operation,
                               [&]() { return AppendIndexTableIndex(connection, index); });
  }
  // Index names share one namespace across an SQLite database, so the name is built from both
  // table and index; two tables may then each have an index of the same name. No collation is
  // given, so the index takes that of its columns: a unique index on a NOCASE column refuses "Abc"
  // next to "abc".
  std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                    QuoteName(engine::SqliteIndexName(table, index.name)) + " ON " + QuoteName(table) +
                    " (";
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    sql += (i ? ", " : "") + QuoteName(index.fields[i].name);
  }
  sql += ")";
  return engine::InSavepoint(connection, operation,
                             [&]() { return connection.Exec(operation, sql); });
}

Status Database::OpenTableCursor(std::string_view table, RecordsetType type,
                                 std::unique_ptr<Recordset>* recordset) {
  // Callers must have checked the connection with Live; it is used here without a test.
  Connection& connection = *impl_->connection;
  if (IsHiddenTable(table)) return NoSuchTable(connection, table);
  engine::TableSource source;
  // True when `table` is the view `index`; the cursor then works on the source the layout filled
  // in instead of on a table name.
  if (IndexTableSource(connection, table, &source)) {
    return engine::OpenTableRecordset(impl_->connection, std::move(source), type, recordset);
  }
  return engine::OpenTableRecordset(impl_->connection, table, type, recordset);
}

Status Database::OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) {
  const LiveConnection live = impl_->Live("open table " + std::string(table), path_);
  if (!live.ok()) return live.status();
  return OpenTableCursor(table, RecordsetType::kTable, recordset);
}

Status Database::OpenRecordset(std::string_view sql, RecordsetType type,
                               const std::vector<Value>& parameters,
                               std::unique_ptr<Recordset>* recordset) {
  const LiveConnection live = impl_->Live("open a recordset", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  std::vector<SqlToken> tokens;
  // A text that cannot be split into tokens is not refused here; it goes on to the translation
  // below, and the failure is reported from there.
  if (LexSql(sql, &tokens).ok()) {
    const SqlToken* only = nullptr;
    int significant = 0;
    for (const SqlToken& token : tokens) {
      if (token.kind == SqlToken::Kind::kSpace || token.kind == SqlToken::Kind::kComment) continue;
      ++significant;
      only = &token;
    }
    // A single token is taken as a table name: "[Index]" or "index", with spaces and comments
    // ignored. The lone word SELECT is left out, so it is treated as a statement; in brackets it
    // is a name like any other.
    if (significant == 1 &&
        (only->kind == SqlToken::Kind::kQuotedName ||
         (only->kind == SqlToken::Kind::kWord && !EqualsNoCase(only->name, "SELECT")))) {
      if (!parameters.empty()) {
        return Status::Failure(kTooFewParameters, "open table " + only->name +
                                                      ": a table takes no parameters");
      }
      // A table cursor is to be had from OpenTable; asked for here, that type becomes a dynaset.
      // Other types pass through unchanged.
      return OpenTableCursor(only->name,
                             type == RecordsetType::kTable ? RecordsetType::kDynaset : type,
                             recordset);
    }
  }
  // One empty slot for IndexTableSource to fill. It is kept only for a dynaset in a file where
  // `index` is the view; in all other cases the list goes on empty.
  std::vector<engine::TableSource> views(1);
  if (type != RecordsetType::kDynaset || !IndexTableSource(connection, "index", &views[0])) {
    views.clear();
  }
  return engine::OpenSelectRecordset(impl_->connection, connection.Translate(sql), type,
                                     parameters, recordset, views);
}

Status Database::OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab) {
  const LiveConnection live = impl_->Live("open a crosstab", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  TransformStatement query;
  Status status = ParseTransform(transform_sql, &query);
  if (!status.ok()) return status;
  const std::string operation = "crosstab query on table " + query.table;

  if (IsHiddenTable(query.table)) return NoSuchTable(connection, query.table);
  bool handled = false;
  status = OpenIndexCrosstab(impl_->connection, query.table, query.heading, query.pivot,
                             query.criteria, impl_->use_word_counts, crosstab, &handled);
  // `handled` decides, not the status: when the layout took the query, its failure is final and
  // the general path below is not tried.
  if (handled) return status;
  std::vector<ColumnInfo> columns;
  std::string table;
  // Also gives the table's own name, which may be written differently from the one in the query.
  status = engine::TableColumns(connection, query.table, &columns, &table);
  if (!status.ok()) return status;
  // The pointer returned points into `columns`, which must stay unchanged as long as heading and
  // pivot are used.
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
  // Every row of the table, grouped in heading order.
  const std::string criteria = query.criteria.empty() ? "1" : query.criteria;
  const std::string quoted_table = QuoteName(query.table);  // criteria may qualify with it
  const std::string heading_column = quoted_table + "." + QuoteName(heading->name);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot->name);
  const std::string heading_index = engine::IndexOnField(connection, table, heading->name);
  // The parentheses keep an OR in the criteria from letting through rows with a Null heading or
  // pivot. For table t, heading h, pivot p and no criteria the end reads WHERE (1) AND t.h IS NOT
  // NULL AND t.p IS NOT NULL ORDER BY t.h, t.rowid. The rowid puts rows of equal heading in a
  // fixed order, on which the meaning of First depends. With INDEXED BY, SQLite fails the
  // statement rather than choose another plan.
  const std::string sql =
      "SELECT " + heading_column + ", " + pivot_column + " FROM " + QuoteName(table) + " AS " +
      quoted_table + (heading_index.empty() ? "" : " INDEXED BY " + QuoteName(heading_index)) +
      " WHERE (" + criteria + ") AND " + heading_column + " IS NOT NULL AND " + pivot_column +
      " IS NOT NULL ORDER BY " + heading_column + ", " + quoted_table + ".rowid";
  OwnedStatement statement;
  status = connection.PrepareOwned(operation, sql, &statement);
  if (!status.ok()) return status;
  // The grouping is told how each column compares, so that it puts together the same headings that
  // the ORDER BY placed side by side.
  return engine::OpenGroupingCrosstab(impl_->connection, std::move(statement), heading->no_case,
                                      pivot->no_case, crosstab);
}

Status Database::Execute(std::string_view sql, const std::vector<Value>& parameters) {
  // The text is cut to 60 bytes to keep messages short; a shorter statement is used whole.
  const std::string operation = "execute " + std::string(sql.substr(0, 60));
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  Status status;
  const std::string& translated = connection.Translate(sql);
  impl_->word_numbers.numbers.Clear();  // the statement may delete words
  // Emptying table `index` has a path of its own, tried only for a statement without parameters.
  // As with the crosstab, `handled` makes its status final.
  if (parameters.empty()) {
    bool handled = false;
    status = EmptyIndexTable(connection, translated, &handled);
    if (handled) return status;
  }

  CachedStatement statement(&connection);
  status = statement.Prepare(operation, translated);
  if (!status.ok()) return status;
  status = engine::BindAll(connection, operation, statement.get(), parameters);
  if (!status.ok()) return status;
  int rc = SQLITE_OK;
  // SQLite does the work while it is stepped, so the loop runs to the end and drops any rows it
  // meets.
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  connection.NoteWrite();
  return Status();
}

Status Database::BeginTrans() {
  const LiveConnection live = impl_->Live("begin a transaction", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  Status status;
  // The group already holds the write lock through its own BEGIN, and SQLite does not nest
  // transactions, so the part is a savepoint. in_part is set only if the savepoint was made.
  if (impl_->Grouped() && !impl_->in_part) {
    status = impl_->CheckReplacement("begin a transaction", path_);
    if (status.ok()) status = connection.Exec("begin a transaction", "SAVEPOINT quorvel_part;");
    impl_->in_part = status.ok();
    return status;
  }
  // Also catches a second BeginTrans inside an open part: in_part is then true, the branch above
  // is skipped, and the group's transaction is found open.
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported,
                           "begin a transaction in " + path_ + ": a transaction is already open");
  }
  // IMMEDIATE takes the write lock now (waiting for another writer), so the
  // transaction cannot fail later for want of it.
  return connection.Exec("begin a transaction", "BEGIN IMMEDIATE;");
}

Status Database::CommitTrans() {
  const LiveConnection live = impl_->Live("commit", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  Status status;
  // In a group without an open part, the transaction found open belongs to the batch or
  // replacement and must not be ended from here.
  if (!connection.InTransaction() || (impl_->Grouped() && !impl_->in_part)) {
    return Status::Failure(kNoTransaction, "commit in " + path_ + ": no transaction is open");
  }
  if (impl_->Grouped()) {
    impl_->in_part = false;
    status = connection.Exec("commit", "RELEASE quorvel_part;");
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; the RELEASE removes it, so
    // that the next part can use the name again.
    if (!status.ok()) (void)connection.Exec("commit", "ROLLBACK TO quorvel_part; RELEASE quorvel_part;");
    return status;
  }
  // A failed COMMIT is returned without a rollback, unlike in a group; the caller is expected to
  // call Rollback.
  status = connection.Exec("commit", "COMMIT;");
  // The commit stands whatever becomes of the log.
  if (status.ok()) engine::RestartLogIfOverrun(connection);
  return status;
}

Status Database::Rollback() {
  impl_->word_numbers.numbers.Clear();  // words added since BeginTrans go
  const LiveConnection live = impl_->Live("roll back", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  Status status;
  if (!connection.InTransaction() || (impl_->Grouped() && !impl_->in_part)) {
    // The engine may have rolled back the whole transaction by itself; clearing the flag keeps a
    // part that no longer exists from counting as open.
    impl_->in_part = false;
    return Status::Failure(kNoTransaction, "roll back in " + path_ + ": no transaction is open");
  }
  if (impl_->Grouped()) {
    impl_->in_part = false;
    // Undoes this part alone; the earlier parts of the batch or replacement stay, and so does the
    // write lock.
    status = connection.Exec("roll back", "ROLLBACK TO quorvel_part; RELEASE quorvel_part;");
  } else {
    status = connection.Exec("roll back", "ROLLBACK;");
  }
  connection.NoteWrite();
  return status;
}

Status Database::BeginBatch() {
  const LiveConnection live = impl_->Live("begin a batch", path_);
  if (!live.ok()) return live.status();
  // The work then rides on the group that is open. Inside a replacement the matching CommitBatch
  // finds batching false and returns ok too, so nothing is committed early.
  if (impl_->Grouped()) return Status();  // one change already
  Connection& connection = *live;
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported,
                           "begin a batch in " + path_ + ": a transaction is already open");
  }
  const Status status = connection.Exec("begin a batch", "BEGIN IMMEDIATE;");
  impl_->batching = status.ok();
  impl_->in_part = false;
  return status;
}

Status Database::CommitBatch() {
  const std::string operation = "commit the batch";
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  if (!impl_->batching) return Status();
  Connection& connection = *live;
  // Refused with batching still true: the caller can end the part and commit again.
  if (impl_->in_part) {
    return Status::Failure(kNotSupported, operation + " in " + path_ + ": a transaction is open");
  }
  Status status = impl_->CheckReplacement(operation, path_);
  // Cleared before the outcome is known: after a failure the batch is over and its changes are
  // rolled back below.
  impl_->batching = false;
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) {
    impl_->word_numbers.numbers.Clear();  // words the batch added are gone
    // A failed COMMIT can leave the transaction, and with it the write lock, in place, whereas
    // some errors make SQLite roll back by itself; hence the test.
    if (connection.InTransaction()) (void)connection.Exec(operation, "ROLLBACK;");
    connection.NoteWrite();
    return status;
  }
  // The commit stands whatever becomes of the log.
  engine::RestartLogIfOverrun(connection);
  return status;
}

bool Database::BatchOpen() const { return impl_->connection && impl_->batching; }

Status Database::BeginReplacement() {
  const LiveConnection live = impl_->Live("begin a replacement", path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  if (connection.InTransaction() || impl_->batching) {
    return Status::Failure(kNotSupported,
                           "begin a replacement in " + path_ + ": a transaction is already open");
  }
  Status status = connection.Exec("begin a replacement", "BEGIN IMMEDIATE;");
  impl_->replacing = status.ok();
  // `built` is reset so that an earlier replacement's word indexes do not count as built for this
  // one.
  impl_->in_part = impl_->built = false;
  return status;
}

Status Database::CommitReplacement() {
  const std::string operation = "commit the replacement";
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  if (!impl_->replacing) {
    return Status::Failure(kNoTransaction, operation + " in " + path_ + ": none is open");
  }
  if (impl_->in_part) {
    return Status::Failure(kNotSupported, operation + " in " + path_ + ": a transaction is open");
  }
  Status status = impl_->CheckReplacement(operation, path_);
  if (status.ok() && impl_->bulk_lock.held() && !impl_->built) {
    // Deferred and never restored (the reading did not end): built now,
    // inside the replacement, so that it commits whole.
    status = platform::RestoreWordIndexes(connection, &impl_->bulk_lock, true);
  }
  // Comes after the indexes are built, so that other connections go straight from the old index to
  // the complete new one.
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) {
    (void)RollbackReplacement();
    return status;
  }
  impl_->replacing = false;
  // The bulk lock is let go only after the commit, when the file has its word indexes again.
  if (impl_->bulk_lock.held()) {
    platform::EndBulkLoad(connection, &impl_->bulk_lock);
  } else {
    engine::RestartLogIfOverrun(connection);
  }
  platform::RefreshWordCopy(connection);
  return Status();
}

Status Database::RollbackReplacement() {
  const std::string operation = "roll back the replacement";
  // Cleared even when the connection turns out to be closed: numbers given to words during the
  // replacement mean nothing once it is undone.
  impl_->word_numbers.numbers.Clear();
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  Status status;
  if (!impl_->replacing) {
    return Status::Failure(kNoTransaction, operation + " in " + path_ + ": none is open");
  }
  // Both flags go before the ROLLBACK, so the replacement counts as ended even if that fails.
  impl_->replacing = false;
  impl_->in_part = false;
  // Nothing is left to undo when SQLite already rolled back by itself, for instance on a full
  // disk; a ROLLBACK would then be an error.
  if (connection.InTransaction()) status = connection.Exec(operation, "ROLLBACK;");
  connection.NoteWrite();
  // The file is as it was before, indexes and all.
  if (impl_->bulk_lock.held()) platform::EndBulkLoad(connection, &impl_->bulk_lock);
  return status;
}

bool Database::ReplacementOpen() const { return impl_->connection && impl_->replacing; }

Status Database::Close() {
  // A second call does nothing, so the destructor may follow an explicit Close.
  if (!impl_->connection) return Status();
  Connection& connection = *impl_->connection;
  // Remembered because the flag is cleared below, before the choice about the bulk lock needs it.
  const bool replacing = impl_->replacing;
  // Rollback takes back the unfinished part and clears in_part, without which CommitBatch would
  // refuse.
  if (impl_->batching && connection.InTransaction()) {
    // What the batch's closed parts hold is whole: it is kept.
    if (impl_->in_part) (void)Rollback();
    (void)CommitBatch();
  }
  // Catches what is still open by now: a plain transaction or a replacement.
  if (connection.InTransaction()) (void)connection.Exec("close", "ROLLBACK;");
  impl_->replacing = impl_->batching = impl_->in_part = false;
  // Once this connection is gone the lock goes too, and the next Open builds
  // them. A replacement rolled back leaves the file as it was, whole.
  if (impl_->bulk_lock.held()) {
    // The rollback above already undid a deferral made inside the replacement, so only the lock
    // has to go; otherwise the indexes are built now.
    if (replacing) {
      platform::EndBulkLoad(connection, &impl_->bulk_lock);
    } else {
      (void)RestoreWordIndexes();
    }
  }
  platform::RefreshWordCopy(connection);
  // Open recordsets share this connection and outlive the reset below; the mark is what makes
  // their calls fail.
  connection.MarkClosed();
  impl_->connection.reset();  // the last recordset to go closes the SQLite connection
  impl_->main_file_read.reset();
  return Status();
}

Status Database::CountRows(std::string_view table, std::int64_t* count) {
  *count = 0;
  const std::string operation = "count the rows of " + std::string(table);
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  Connection& connection = *live;
  // The SQL depends on the file and on use_word_counts: it reads the counts or goes through the
  // rows. Either form gives its answer in the first column of one row.
  const std::string sql = CountRowsSql(connection, table, impl_->use_word_counts);
  CachedStatement statement(&connection);
  Status status = statement.Prepare(operation, sql);
  if (!status.ok()) return status;
  const int rc = sqlite3_step(statement.get());
  // A count without a row is a failure; *count then stays 0, so callers must look at the status
  // and not at the number.
  if (rc != SQLITE_ROW) return connection.Error(operation, rc);
  *count = sqlite3_column_int64(statement.get(), 0);
  return Status();
}

}  // namespace quorvel::platform
