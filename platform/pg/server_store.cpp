/*
 * Carries out the operations of an index store on a PostgreSQL database over one session, which
 * the recordsets it opens are given too. Open and Create connect and check the tables; then
 * statements in the programs' dialect pass through TranslateForServer, while the calls for pairs,
 * words and document times send SQL of their own. Three flags (transaction, replacement, batch)
 * and the read-only mode decide whether a call needs its own transaction or a savepoint. Two more
 * flags follow a bulk load, for which the index on the pairs by word is dropped and afterwards
 * built again.
 */
#include "platform/pg/server_store.h"

#include <utility>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/index/layout.h"
#include "platform/pg/server_address.h"
#include "platform/pg/server_layout.h"
#include "platform/pg/server_recordset.h"
#include "platform/pg/server_sql.h"
#include "platform/pg/session.h"
#include "platform/pg/word_crosstab.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::pg {
namespace {

// The key of the advisory lock that the writers of a database take.
constexpr char kWriteLock[] = "SELECT pg_advisory_xact_lock(7466212001)";
// The key of the lock a bulk load holds while the pairs by word are
// dropped: a lock of the connection, so that a load that dies lets it go.
constexpr char kTryBulkLock[] = "SELECT pg_try_advisory_lock(7466212002)";
// A lock of the connection outlives COMMIT and ROLLBACK, so this statement has to let it go, on
// the connection that took it.
constexpr char kBulkUnlock[] = "SELECT pg_advisory_unlock(7466212002)";
// The quotes make pairs.word one name with a dot in it, not an index in a schema. IF NOT EXISTS
// lets a build run where another connection has finished it meanwhile.
constexpr char kPairsByWordDdl[] = "CREATE INDEX IF NOT EXISTS \"pairs.word\" ON pairs (word)";
// What the build of the pairs by word may sort in memory: the pairs of a
// large site at once, for that statement only.
constexpr char kBuildMemory[] = "SET LOCAL maintenance_work_mem = '512MB'";

// True when the first value of `result` is the server's true.
bool IsTrue(const Result& result) {
  // The server writes a boolean as the text t or f. No result or no row counts as false.
  return result && PQntuples(result.get()) > 0 && std::string_view(PQgetvalue(result.get(), 0, 0)) == "t";
}

// A table that an index database must hold, with the fields looked for in it; further fields do no
// harm.
struct RequiredTable {
  const char* name;
  std::vector<const char*> fields;
};
// Open needs these tables with their fields; Create refuses a database that holds even one of
// them.
const RequiredTable kIndexTables[] = {
    {"index", {"woord", "bestand", "woordID"}},
    {"inhoud", {"bestand", "grootte"}},
    {"verbodenwoord", {"noway"}},
    {"htmlcode", {"html"}},
};

bool HasField(const TableInfo& table, std::string_view field) {
  for (const std::string& name : table.fields) {
    if (EqualsNoCase(name, field)) return true;
  }
  return false;
}

// `words` as a text array literal of the server: {"a","b"}.
std::string TextArray(const std::vector<std::string>& words) {
  std::string array = "{";
  for (std::size_t i = 0; i < words.size(); ++i) {
    array += i ? ",\"" : "\"";
    for (char c : words[i]) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  return array + "}";
}

// True for "DELETE [*] FROM index" without a condition.
bool EmptiesIndex(std::string_view sql) {
  // Compares the folded words of the whole statement, so spaces, comments, case and a final ; make
  // no difference, while a WHERE makes the list longer and the answer false. A text that does not
  // lex gives false too, and the translation then reports it.
  std::vector<SqlToken> tokens;
  if (!LexSql(sql, &tokens).ok()) return false;
  std::vector<std::string> words;
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlToken::Kind::kSpace || token.kind == SqlToken::Kind::kComment) continue;
    words.push_back(FoldCase(token.kind == SqlToken::Kind::kPunct ? std::string(token.text) : token.name));
  }
  if (!words.empty() && words.back() == ";") words.pop_back();
  return words == std::vector<std::string>{"delete", "from", "index"} ||
         words == std::vector<std::string>{"delete", "*", "from", "index"};
}

}  // namespace

ServerStore::ServerStore(std::shared_ptr<Session> session, std::string address, bool read_only)
    : session_(std::move(session)), address_(std::move(address)), read_only_(read_only) {
  // The session must know from the start whether it is inside a transaction: that of a read-only
  // store already is, through Connect.
  TrackTransaction();
}

// Has to follow each change of the three flags, since the session holds a copy of the outcome and
// not the flags themselves.
void ServerStore::TrackTransaction() {
  session_->inside_transaction = transaction_open_ || replacement_open_ || batch_open_ || read_only_;
}

// The status is lost here; a caller who needs to know whether an open batch was committed calls
// Close first.
ServerStore::~ServerStore() { (void)Close(); }

// Shared by Create and Open. A read-only session comes back inside a transaction that stays open
// until Close; a writing one comes back outside a transaction, with settings that last as long as
// the connection.
Status ServerStore::Connect(std::string_view operation, const std::string& address, bool read_only,
                            std::shared_ptr<Session>* session) {
  if (Status status = CheckServerAddress(operation, address); !status.ok()) return status;
  if (Status status = Session::Connect(operation, address, session); !status.ok()) return status;
  if (read_only) {
    // One snapshot for everything this store reads, and no write. All of
    // it is one transaction, so a pooler in transaction mode (pgbouncer)
    // may stand between: the store sets nothing that outlives it.
    return (*session)->Exec(operation, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  // Two writers wait for each other as long as on the file store. A writer
  // connects to the server itself, never through a pooler, and keeps its
  // statements prepared (SqlCall::keep). Those look up every form by an
  // index whatever the words array holds, so the plan the server makes once
  // for any values (a generic plan) serves: planning each call anew for its
  // array costs a third of the load.
  return (*session)->ExecAll(operation, {{"SET lock_timeout = '30s'", {}},
                                         {"SET plan_cache_mode = auto", {}}});
}

// Makes no tables itself; AppendTableDef does. The writers' lock ends with the COMMIT below,
// before the store is handed out.
Status ServerStore::Create(const std::string& address, std::unique_ptr<ServerStore>* store) {
  const std::string operation = "create the index in";
  std::shared_ptr<Session> session;
  if (Status status = Connect(operation, address, /*read_only=*/false, &session); !status.ok()) return status;
  // The check and the extension under the writers' lock, which the build's
  // transaction holds too: creators that race would otherwise all pass the
  // check, and all but one fail on the extension or on a table another one
  // made. Behind the lock a later creator sees the tables of an earlier one.
  if (Status status = session->ExecAll(operation, {{"BEGIN", {}}, {kWriteLock, {}}}); !status.ok()) {
    return status;
  }
  // From here one status runs through the steps: after the first failure the rest are skipped, and
  // the ROLLBACK below ends the transaction and with it the lock.
  Status status = session->LoadCatalog();
  for (const RequiredTable& table : kIndexTables) {
    if (status.ok() && session->catalog().Table(table.name) != nullptr) {
      status = Status::Failure(kDatabaseExists, operation + " " + address + ": the database holds table " +
                                                    table.name + " already");
    }
  }
  // Case-blind text is citext; a trusted extension that the owner of the
  // database may install.
  if (status.ok()) status = session->Exec(operation, "CREATE EXTENSION IF NOT EXISTS citext");
  if (status.ok()) status = session->Exec(operation, "COMMIT");
  if (!status.ok()) {
    // With the session gone there is no transaction left to roll back.
    if (session->open()) (void)session->Exec(operation, "ROLLBACK");
    return status;
  }
  store->reset(new ServerStore(std::move(session), address, /*read_only=*/false));
  return Status();
}

// Tells two failures apart: with none of the four tables the database counts as holding no index
// (kCouldNotFindFile); with some of them, or with a field absent, it is not an index database
// (kNotAnIndexDatabase).
Status ServerStore::Open(const std::string& address, std::unique_ptr<ServerStore>* store,
                         OpenMode mode) {
  const std::string operation = "open";
  std::shared_ptr<Session> session;
  const bool read_only = mode == OpenMode::kReadOnly;
  if (Status status = Connect(operation, address, read_only, &session); !status.ok()) return status;
  if (Status status = session->LoadCatalog(); !status.ok()) return status;
  int present = 0;
  // Keeps the last thing found missing, so the message names one even when several are.
  std::string missing;
  for (const RequiredTable& table : kIndexTables) {
    const TableInfo* info = session->catalog().Table(table.name);
    if (info == nullptr) {
      missing = std::string("table ") + table.name;
      continue;
    }
    ++present;
    for (const char* field : table.fields) {
      if (!HasField(*info, field)) missing = std::string("field ") + field + " of table " + table.name;
    }
  }
  if (present == 0) {
    return Status::Failure(kCouldNotFindFile, operation + " " + address + ": the database holds no index");
  }
  if (!missing.empty()) {
    return Status::Failure(kNotAnIndexDatabase,
                           operation + " " + address + ": not an index database (" + missing + " is missing)");
  }
  store->reset(new ServerStore(std::move(session), address, read_only));
  // Its outcome does not reach the caller: a missing index by word changes the speed of a search,
  // not its answer.
  if (!read_only) (*store)->CompleteEndedBulkLoad();
  return Status();
}

// Begins its own transaction, so it must be called outside one. The memory setting is local to
// that transaction and ends with the COMMIT, and the lock makes other writers wait until the index
// is there.
Status ServerStore::BuildPairsByWord(std::string_view operation) {
  Status status = session_->ExecAll(
      operation, {{"BEGIN", {}}, {kWriteLock, {}}, {kBuildMemory, {}}, {kPairsByWordDdl, {}}, {"COMMIT", {}}});
  if (!status.ok() && session_->open()) (void)session_->Exec(operation, "ROLLBACK");
  return status;
}

void ServerStore::CompleteEndedBulkLoad() {
  const std::string operation = "build the word indexes of";
  if (session_->catalog().Table("pairs") == nullptr) return;
  std::vector<Result> results;
  // to_regclass gives Null for a name that does not exist, so true means that the index is absent.
  if (!session_->ExecAll(operation, {{"SELECT to_regclass('\"pairs.word\"') IS NULL", {}}}, &results).ok() ||
      !IsTrue(results[0])) {
    return;
  }
  Result locked;
  // When another connection holds the lock, its load is still running and the index is left to it.
  // After a load that died the server has freed the lock, and this call gets it.
  if (!session_->Exec(operation, kTryBulkLock, {}, &locked).ok() || !IsTrue(locked)) return;
  (void)BuildPairsByWord(operation);
  (void)session_->Exec(operation, kBulkUnlock);
}

// Called first by the methods that change rows or tables or begin a change, so that a read-only
// store answers kEngineReadOnly before a statement is sent.
Status ServerStore::Writable(std::string_view operation) const {
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (read_only_) {
    return Status::Failure(kEngineReadOnly, std::string(operation) + " " + address_ +
                                                ": the index is open for reading only");
  }
  return Status();
}

// Runs `work` so that it takes effect whole or not at all. Inside a transaction a savepoint does
// this, because after one failed statement the server would refuse the rest of the transaction;
// this is how a read-only store keeps its snapshot after a select that fails. `one_statement` says
// that work sends a single statement, which outside a transaction saves the BEGIN and COMMIT.
Status ServerStore::Atomically(std::string_view operation, const std::function<Status()>& work,
                               bool one_statement) {
  const bool inside = transaction_open_ || replacement_open_ || batch_open_ || read_only_;
  // A statement of its own is a transaction of its own already.
  if (!inside && one_statement) return work();
  const std::string begin = inside ? "SAVEPOINT quorvel_call" : "BEGIN";
  if (Status status = session_->Exec(operation, begin); !status.ok()) return status;
  Status status = work();
  if (status.ok()) {
    status = session_->Exec(operation, inside ? "RELEASE SAVEPOINT quorvel_call" : "COMMIT");
    // When the COMMIT or RELEASE itself fails and the session is still open, control goes on to
    // the rollback below.
    if (status.ok() || !session_->open()) return status;
  }
  if (session_->open()) {
    // ROLLBACK TO leaves the savepoint standing, so a RELEASE has to remove it; otherwise
    // savepoints of one name would pile up in a long transaction.
    if (inside) {
      (void)session_->Exec(operation, "ROLLBACK TO SAVEPOINT quorvel_call");
      (void)session_->Exec(operation, "RELEASE SAVEPOINT quorvel_call");
    } else {
      (void)session_->Exec(operation, "ROLLBACK");
    }
  }
  return status;
}

// Does what Atomically does for statements known beforehand: the opening, the statements and the
// closing go to ExecAll as one list, instead of one call after another.
Status ServerStore::AtomicallyAll(std::string_view operation, const std::vector<SqlCall>& statements) {
  const bool inside = transaction_open_ || replacement_open_ || batch_open_ || read_only_;
  // A statement of its own is a transaction of its own already.
  if (!inside && statements.size() == 1) return session_->ExecAll(operation, statements);
  std::vector<SqlCall> calls;
  calls.reserve(statements.size() + 2);
  calls.push_back({inside ? "SAVEPOINT quorvel_call" : "BEGIN", {}});
  calls.insert(calls.end(), statements.begin(), statements.end());
  calls.push_back({inside ? "RELEASE SAVEPOINT quorvel_call" : "COMMIT", {}});
  Status status = session_->ExecAll(operation, calls);
  if (status.ok() || !session_->open()) return status;
  // The server skipped what followed the failure; the savepoint or the
  // transaction takes back what came before it.
  if (inside) {
    (void)session_->ExecAll(operation, {{"ROLLBACK TO SAVEPOINT quorvel_call", {}},
                                        {"RELEASE SAVEPOINT quorvel_call", {}}});
  } else {
    (void)session_->Exec(operation, "ROLLBACK");
  }
  return status;
}

// Marks the definition as appended last, so that one whose creation failed can be appended again.
// A definition that IsIndexTableDefinition recognises by name and fields gets the statements of
// the index layout instead of a plain table.
Status ServerStore::AppendTableDef(TableDef* definition) {
  const std::string operation = "create table " + definition->name() + " in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (definition->appended()) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": the definition was appended already");
  }
  if (definition->fields().empty()) {
    return Status::Failure(kNoFields, operation + " " + address_ + ": the table has no fields");
  }
  if (IsLayoutTable(definition->name())) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": the name is reserved for the store");
  }
  std::vector<std::string> statements;
  const bool index_layout = IsIndexTableDefinition(definition->name(), definition->fields());
  if (index_layout) {
    for (const char* ddl : kIndexLayoutDdl) statements.emplace_back(ddl);
  } else {
    // The key closes the column list, which is why a comma can follow each field. A long field
    // grootte gives "grootte" bigint, and other types get their column type by the field's name.
    std::string sql = "CREATE TABLE " + QuoteServerName(FoldCase(definition->name())) + " (";
    for (const FieldDef& field : definition->fields()) {
      sql += QuoteServerName(field.name) + " " +
             (field.type == FieldType::kLong ? std::string("bigint") : TextColumnType(field.name)) + ", ";
    }
    sql += QuoteServerName(kRowKey) + " bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)";
    statements.push_back(std::move(sql));
  }
  Status status = Atomically(operation, [&]() {
    for (const std::string& sql : statements) {
      if (Status done = session_->Exec(operation, sql); !done.ok()) return done;
    }
    return Status();
  });
  if (!status.ok()) return status;
  // Statements are translated through the catalog, so the new table has to be in it before the
  // next one mentions it.
  if (Status loaded = session_->LoadCatalog(); !loaded.ok()) return loaded;
  // Read by AppendIndexToTable, which then makes no index of its own on table `index`.
  if (index_layout) index_layout_made_ = true;
  MarkAppended(definition, this);
  return Status();
}

Status ServerStore::AppendIndexToTable(const std::string& table, const IndexDef& index) {
  const std::string operation = "create index " + index.name + " on table " + table + " in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (index.fields.empty()) {
    return Status::Failure(kNoFields, operation + " " + address_ + ": the index has no fields");
  }
  const TableInfo* info = session_->catalog().Table(table);
  // Comes before the early return for table `index`, so an unknown field fails there too. An
  // unknown table is reported through its first field.
  for (const FieldDef& field : index.fields) {
    if (info == nullptr || !HasField(*info, field.name)) {
      return Status::Failure(kUnknownField, operation + " " + address_ + ": no field " + field.name);
    }
  }
  // Table `index` has what its indexes stand for in its layout already.
  if (index_layout_made_ && EqualsNoCase(table, "index")) return Status();
  const std::string name = FoldCase(table);
  // On the server the indexes of a schema share one space of names, so the table's name goes in
  // front: index bestand of table inhoud becomes "inhoud.bestand", apart from a bestand on another
  // table.
  std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                    QuoteServerName(name + "." + index.name) + " ON " + QuoteServerName(name) + " (";
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    sql += (i ? ", " : "") + QuoteServerName(session_->catalog().Field(index.fields[i].name));
  }
  sql += ")";
  return Atomically(operation, [&]() { return session_->Exec(operation, sql); }, true);
}

// The tables of the layout are answered as not found, like a name that does not exist. A table
// without the key column is refused because edits are addressed by the row's key.
Status ServerStore::OpenTable(std::string_view table, std::unique_ptr<Recordset>* recordset) {
  const std::string operation = "open table " + std::string(table) + " in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  const TableInfo* info = session_->catalog().Table(table);
  if (info == nullptr || IsLayoutTable(table)) {
    return Status::Failure(kTableNotFound, operation + " " + address_ + ": no such table");
  }
  if (!info->keyed) {
    return Status::Failure(kNotSupported, operation + " " + address_ +
                                              ": the table was not made by this program");
  }
  // The recordset's own statements run alone (Session::ExecAlone).
  RecordsetSource source;
  source.type = RecordsetType::kTable;
  source.table = FoldCase(table);
  source.keyed = true;
  return OpenServerRecordset(session_, std::move(source), recordset);
}

Status ServerStore::OpenRecordset(std::string_view sql, RecordsetType type,
                                  const std::vector<Value>& parameters,
                                  std::unique_ptr<Recordset>* recordset) {
  const std::string operation = "open " + std::string(sql) + " in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  std::string text(sql);
  const std::string_view bare = Trim(sql);
  // A bare table name may stand in place of a select: inhoud becomes SELECT * FROM "inhoud" ORDER
  // BY "rowid". The key gives the rows a fixed order; a table without it is read in whatever order
  // the server returns.
  if (const TableInfo* info = session_->catalog().Table(bare);
      info != nullptr && bare.find(' ') == std::string_view::npos && !IsLayoutTable(bare)) {
    if (type == RecordsetType::kTable) return OpenTable(bare, recordset);
    text = "SELECT * FROM " + QuoteServerName(FoldCase(bare)) +
           (info->keyed ? " ORDER BY " + QuoteServerName(kRowKey) : std::string());
  }
  ServerStatement statement;
  Status status = TranslateForServer(text, parameters, session_->catalog(), &statement);
  if (!status.ok()) return status;
  RecordsetSource source;
  // A table cursor needs a bare table name, handled above; with a select the type falls back to a
  // dynaset.
  source.type = type == RecordsetType::kTable ? RecordsetType::kDynaset : type;
  source.parameters = statement.parameters;
  source.sql = statement.text;
  // Editing needs one keyed table, which the translation tells through single_table. Other
  // dynasets are opened with the plain text and no key.
  if (source.type == RecordsetType::kDynaset && !statement.single_table.empty()) {
    source.table = statement.single_table;
    source.keyed = true;
    source.sql = statement.keyed_text;
    // Passed by copy, because the same source may be opened a second time below. SELECT Count(*)
    // FROM verbodenwoord gets here with the key in front, which the server refuses beside an
    // aggregate; the second try sends the plain text. A select with a real error fails that time
    // as well.
    status = OpenServerRecordset(session_, source, recordset);
    // A select of aggregates has no row to key: it is read, not edited.
    if (status.number() != kSyntaxError) return status;
    source.keyed = false;
    source.sql = statement.text;
  }
  return OpenServerRecordset(session_, source, recordset);
}

// Turns a TRANSFORM statement into a select of two columns, heading and pivot, from which
// OpenServerCrosstab makes the rows. That function expects no Null and the order heading, then
// pivot, so the select has to deliver both.
Status ServerStore::OpenCrosstab(std::string_view transform_sql, std::unique_ptr<Crosstab>* crosstab) {
  const std::string operation = "open crosstab in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  TransformStatement query;
  if (Status status = ParseTransform(transform_sql, &query); !status.ok()) return status;
  const TableInfo* info = session_->catalog().Table(query.table);
  if (info == nullptr || IsLayoutTable(query.table)) {
    return Status::Failure(kTableNotFound, operation + " " + address_ + ": no table " + query.table);
  }
  for (const std::string& field : {query.heading, query.pivot}) {
    if (!HasField(*info, field)) {
      return Status::Failure(kUnknownField, operation + " " + address_ + ": no field " + field +
                                                " in table " + query.table);
    }
  }
  ServerStatement criteria;
  // The criteria are translated as a fragment without values, so a ? in them fails with
  // kTooFewParameters.
  if (!query.criteria.empty()) {
    Status status = TranslateForServer(query.criteria, {}, session_->catalog(), &criteria);
    if (!status.ok()) return status;
  }
  const std::string heading = QuoteServerName(session_->catalog().Field(query.heading));
  const std::string pivot = QuoteServerName(session_->catalog().Field(query.pivot));
  // A search's crosstab on the layout of numbers: the words judged first.
  std::string sql;
  const Catalog& catalog = session_->catalog();
  // WordCrosstabSql comes last, after the checks that the query and the tables fit it, and fills
  // sql when it returns true. If one of the conditions fails, the general select is made instead.
  if (!EqualsNoCase(query.table, "index") || !EqualsNoCase(query.heading, "bestand") ||
      !EqualsNoCase(query.pivot, "woord") || catalog.Table("words") == nullptr ||
      catalog.Table("pairs") == nullptr || catalog.Table("documents") == nullptr ||
      !WordCrosstabSql(query.criteria, criteria.text, &sql)) {
    // The parentheses keep the criteria together: without them, in a OR b AND heading IS NOT NULL,
    // the check would bind to b alone.
    sql = "SELECT " + heading + ", " + pivot + " FROM " +
                          QuoteServerName(FoldCase(query.table)) + " WHERE " +
                          (criteria.text.empty() ? "" : "(" + criteria.text + ") AND ") + heading +
                          " IS NOT NULL AND " + pivot + " IS NOT NULL ORDER BY 1, 2" +
                          // Of the forms that compare equal, the first met stands.
                          (info->keyed ? ", " + QuoteServerName(kRowKey) : std::string());
  }
  return Atomically(operation, [&]() {
    // Field bestand compares with regard to case and the others without: Woord and woord fall
    // together as pivot values, while two bestand headings that differ in case stay two rows.
    return OpenServerCrosstab(session_, sql, !EqualsNoCase(query.heading, "bestand"),
                              !EqualsNoCase(query.pivot, "bestand"), crosstab);
  }, true);
}

// Rows that the statement may return are not given to the caller. Emptying table `index` takes a
// path of its own; the rest is translated and sent as one statement.
Status ServerStore::Execute(std::string_view sql, const std::vector<Value>& parameters) {
  const std::string operation = "run " + std::string(sql) + " in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (EmptiesIndex(sql) && parameters.empty()) {
    // The pairs and their words go at once, not row by row through the
    // view; the documents keep their numbers and times, as they do when
    // their rows are deleted one by one.
    return Atomically(operation, [&]() {
      // The pairs go before the words, since a pair names its word by number.
      Status status = session_->Exec(operation, "DELETE FROM pairs");
      return status.ok() ? session_->Exec(operation, "DELETE FROM words") : status;
    });
  }
  ServerStatement statement;
  Status status = TranslateForServer(sql, parameters, session_->catalog(), &statement);
  if (!status.ok()) return status;
  return Atomically(operation, [&]() { return session_->Exec(operation, statement.text, statement.parameters); }, true);
}

// For table `index` the rows of pairs are counted, one for each of its rows, without going through
// the view.
Status ServerStore::CountRows(std::string_view table, std::int64_t* count) {
  const std::string operation = "count the rows of " + std::string(table) + " in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (session_->catalog().Table(table) == nullptr || IsLayoutTable(table)) {
    return Status::Failure(kTableNotFound, operation + " " + address_ + ": no such table");
  }
  const std::string sql = EqualsNoCase(table, "index")
                              ? std::string("SELECT count(*) FROM pairs")
                              : "SELECT count(*) FROM " + QuoteServerName(FoldCase(table));
  return Atomically(operation, [&]() {
    Result result;
    Status status = session_->Exec(operation, sql, {}, &result);
    // count(*) is a bigint and not Null, so the value holds an integer. On failure *count stays as
    // it was.
    if (status.ok()) *count = std::get<std::int64_t>(ResultValue(result.get(), 0, 0));
    return status;
  }, true);
}

// BEGIN comes first because the lock belongs to the transaction: COMMIT or ROLLBACK lets it go,
// and it has no unlock of its own. When taking it fails, the transaction is ended so that the
// connection can be used again.
Status ServerStore::BeginLocked(std::string_view operation) {
  Status status = session_->ExecAll(operation, {{"BEGIN", {}}, {kWriteLock, {}}});
  if (!status.ok() && session_->open()) (void)session_->Exec(operation, "ROLLBACK");
  return status;
}

// Alone this is a transaction of the server. Inside a replacement or a batch it is a savepoint, so
// that it can be taken back without losing what came before it. The flag is set after the server
// has agreed.
Status ServerStore::BeginTrans() {
  const std::string operation = "begin a transaction in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (transaction_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open already");
  }
  if (replacement_open_ || batch_open_) {
    if (Status status = session_->Exec(operation, "SAVEPOINT quorvel_transaction"); !status.ok()) return status;
  } else if (Status status = BeginLocked(operation); !status.ok()) {
    return status;
  }
  transaction_open_ = true;
  TrackTransaction();
  return Status();
}

Status ServerStore::CommitTrans() {
  const std::string operation = "commit in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (!transaction_open_) {
    return Status::Failure(kNoTransaction, operation + " " + address_ + ": no transaction is open");
  }
  // Cleared before the server answers: whatever comes back, the store no longer counts the
  // transaction as open. Inside a replacement or a batch the changes become final when that
  // commits.
  transaction_open_ = false;
  TrackTransaction();
  return session_->Exec(operation, replacement_open_ || batch_open_ ? "RELEASE SAVEPOINT quorvel_transaction"
                                                                   : "COMMIT");
}

Status ServerStore::Rollback() {
  const std::string operation = "roll back in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (!transaction_open_) {
    return Status::Failure(kNoTransaction, operation + " " + address_ + ": no transaction is open");
  }
  transaction_open_ = false;
  TrackTransaction();
  // With nothing around it the transaction is the server's own and ends here. Otherwise the work
  // goes back to the savepoint, and the replacement or batch stays open with its earlier changes.
  if (!replacement_open_ && !batch_open_) return session_->Exec(operation, "ROLLBACK");
  Status status = session_->Exec(operation, "ROLLBACK TO SAVEPOINT quorvel_transaction");
  return status.ok() ? session_->Exec(operation, "RELEASE SAVEPOINT quorvel_transaction") : status;
}

// Refused inside another change, because a replacement has to be a server transaction of its own
// that CommitReplacement can commit as a whole.
Status ServerStore::BeginReplacement() {
  const std::string operation = "begin a replacement in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (transaction_open_ || replacement_open_ || batch_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open already");
  }
  // A store with no pairs loses nothing for its readers when the pairs by
  // word go before the replacement begins (inside it, dropping them would
  // hold every reader until it commits): the load that follows defers them.
  if (!deferred_) (void)DropPairsByWordWhenEmpty(operation);  // a failure: they stay live
  if (Status status = BeginLocked(operation); !status.ok()) {
    // The index may have been dropped just before; this builds it again and lets the bulk lock go.
    // Without that lock it does nothing.
    EndReplacementLoad(false);
    return status;
  }
  replacement_open_ = true;
  TrackTransaction();
  return Status();
}

Status ServerStore::CommitReplacement() {
  const std::string operation = "commit the replacement in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (!replacement_open_) {
    return Status::Failure(kNoTransaction, operation + " " + address_ + ": no replacement is open");
  }
  if (transaction_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open inside it");
  }
  // Has to be false before EndReplacementLoad: RestoreWordIndexes would otherwise set a savepoint
  // in a transaction that has ended.
  replacement_open_ = false;
  TrackTransaction();
  Status status = session_->Exec(operation, "COMMIT");
  // The argument tells whether an index built inside the replacement has survived.
  EndReplacementLoad(status.ok());
  return status;
}

Status ServerStore::RollbackReplacement() {
  const std::string operation = "roll back the replacement in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (!replacement_open_) {
    return Status::Failure(kNoTransaction, operation + " " + address_ + ": no replacement is open");
  }
  // ROLLBACK also takes back a transaction begun inside the replacement, so both flags fall
  // together. RestoreWordIndexes would refuse to build while transaction_open_ is set.
  replacement_open_ = transaction_open_ = false;
  TrackTransaction();
  Status status = session_->Exec(operation, "ROLLBACK");
  EndReplacementLoad(false);
  return status;
}

// Batches are not counted: a second BeginBatch changes nothing, and the first CommitBatch commits
// the whole. Inside a replacement batch_open_ stays false, so the matching CommitBatch does
// nothing and the work waits for CommitReplacement.
Status ServerStore::BeginBatch() {
  const std::string operation = "begin a batch in";
  if (Status status = Writable(operation); !status.ok()) return status;
  if (replacement_open_ || batch_open_) return Status();  // one change already
  if (transaction_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open already");
  }
  if (Status status = BeginLocked(operation); !status.ok()) return status;
  batch_open_ = true;
  TrackTransaction();
  return Status();
}

Status ServerStore::CommitBatch() {
  const std::string operation = "commit the batch in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (!batch_open_) return Status();
  // A COMMIT would end the savepoint of the open transaction along with the batch, so that
  // transaction has to be closed first.
  if (transaction_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open");
  }
  batch_open_ = false;
  TrackTransaction();
  // A commit the server refuses takes the whole batch back.
  Status status = session_->Exec(operation, "COMMIT");
  if (!status.ok() && session_->open()) (void)session_->Exec(operation, "ROLLBACK");
  return status;
}

Status ServerStore::ConfirmRead() const { return Status(); }

// What is open decides the end: a batch is committed, a transaction or a replacement is rolled
// back, and a deferred index is built. A second call finds the session closed and succeeds, so the
// destructor can follow an explicit Close.
Status ServerStore::Close() {
  if (session_ == nullptr || !session_->open()) return Status();
  Status status;
  if (batch_open_) {
    // The batch keeps its whole parts; an open part is taken back.
    if (transaction_open_) status = Rollback();
    if (status.ok()) status = CommitBatch();
  }
  // Remembered here because the flags are cleared before EndReplacementLoad runs.
  const bool replacing = replacement_open_;
  // For a read-only store this ends the transaction begun in Connect, which has written nothing.
  if (transaction_open_ || replacement_open_ || batch_open_ || read_only_) status = session_->Exec("close", "ROLLBACK");
  transaction_open_ = replacement_open_ = batch_open_ = false;
  TrackTransaction();
  if (replacing) EndReplacementLoad(false);
  // Still set after a bulk load that was not followed by a restore, or when the build failed.
  // Building needs the connection, so it comes before the session is closed.
  if (deferred_) {
    const Status restored = RestoreWordIndexes();
    if (status.ok()) status = restored;
  }
  session_->Close();
  return status;
}

// A document can have several pairs with one word, hence DISTINCT. An unknown document gives an
// empty list and no failure. *words is emptied after the select has succeeded, so a failure leaves
// it alone.
Status ServerStore::IndexWordsOfDocument(const std::string& bestand, std::vector<std::string>* words) {
  const std::string operation = "read the words of " + bestand + " in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  return Atomically(operation, [&]() {
    Result result;
    Status status = session_->Exec(operation,
                                   "SELECT DISTINCT w.woord FROM documents d JOIN pairs p ON p.document = "
                                   "d.number JOIN words w ON w.number = p.word WHERE d.bestand = $1",
                                   {bestand}, &result);
    if (!status.ok()) return status;
    words->clear();
    for (int row = 0; row < PQntuples(result.get()); ++row) words->emplace_back(PQgetvalue(result.get(), row, 0));
    return Status();
  }, true);
}

// A repeated form gives repeated pairs but one word: for a, a, b with a new, DISTINCT adds a once
// and the join gives its number to both pairs. New numbers have to come through RETURNING, because
// the parts of one statement do not see rows that its other parts add. A known document returns
// nothing from its insert, so its number is looked up instead.
Status ServerStore::AddIndexPairs(const std::string& bestand, const std::vector<std::string>& words) {
  const std::string operation = "add the pairs of " + bestand + " to";
  if (Status status = Writable(operation); !status.ok()) return status;
  // Without words the document gets no row either.
  if (words.empty()) return Status();
  const std::string array = TextArray(words);
  // One statement: each form looked up by itself in the index of the
  // words (a subquery per form; as a join the planner hashes every word of
  // the index for each document, which grows with the index), the forms
  // not found added with their numbers returned, the document's number
  // made when new, and the pairs in the order of the forms.
  return AtomicallyAll(
      operation,
      {{"WITH forms AS MATERIALIZED (SELECT u.form, u.place, (SELECT w.number FROM words w WHERE "
        "w.woord = u.form) AS number FROM unnest($1::text[]) WITH ORDINALITY AS u(form, place)), "
        "added AS (INSERT INTO words(woord) SELECT DISTINCT form FROM forms WHERE number IS NULL "
        "ON CONFLICT DO NOTHING RETURNING number, woord), "
        "document AS (INSERT INTO documents(bestand) VALUES ($2) ON CONFLICT DO NOTHING RETURNING number) "
        "INSERT INTO pairs(word, document) SELECT coalesce(f.number, a.number), coalesce((SELECT number "
        "FROM document), (SELECT number FROM documents WHERE bestand = $2)) FROM forms f LEFT JOIN added a "
        "ON a.woord = f.form ORDER BY f.place",
        {array, bestand}, true}});
}

// Deletes the word in whatever case it is stored: Woord also takes woord and WOORD. The pairs go
// first, because they are found through the numbers of the words that the second statement
// removes.
Status ServerStore::DeleteIndexWord(std::string_view word) {
  const std::string operation = "delete the word " + std::string(word) + " from";
  if (Status status = Writable(operation); !status.ok()) return status;
  const std::vector<Value> parameters = {std::string(word)};
  return AtomicallyAll(operation,
                       {{"DELETE FROM pairs WHERE word IN (SELECT number FROM words WHERE "
                         "woord::citext COLLATE \"C\" = $1::citext COLLATE \"C\")",
                         parameters},
                        {"DELETE FROM words WHERE woord::citext COLLATE \"C\" = $1::citext COLLATE \"C\"",
                         parameters}});
}

// The pairs go first, since their document's number is looked up in the row that the second
// statement deletes. With keep_time that row stays, number and time included. Words left without a
// pair stay in their table, and OpenIndexWords passes over them.
Status ServerStore::DeleteIndexDocument(const std::string& bestand, bool keep_time) {
  const std::string operation = "delete the pairs of " + bestand + " from";
  if (Status status = Writable(operation); !status.ok()) return status;
  std::vector<SqlCall> statements = {
      {"DELETE FROM pairs WHERE document = (SELECT number FROM documents WHERE bestand = $1)", {bestand}, true}};
  if (!keep_time) statements.push_back({"DELETE FROM documents WHERE bestand = $1", {bestand}, true});
  return AtomicallyAll(operation, statements);
}

// Documents with a row but no time are left out of *times. The map is emptied after the select has
// succeeded, so a failure leaves its entries as they were.
Status ServerStore::DocumentTimes(std::unordered_map<std::string, std::int64_t>* times, bool* kept) {
  const std::string operation = "read the times of the documents in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  *kept = true;
  return Atomically(operation, [&]() {
    Result result;
    Status status = session_->Exec(
        operation, "SELECT bestand, modified FROM documents WHERE modified IS NOT NULL", {}, &result);
    if (!status.ok()) return status;
    times->clear();
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      (*times)[PQgetvalue(result.get(), row, 0)] = std::get<std::int64_t>(ResultValue(result.get(), row, 1));
    }
    return Status();
  }, true);
}

// An unknown document and one without a time give the same answer: an empty *time and success.
Status ServerStore::DocumentTime(const std::string& bestand, std::optional<std::int64_t>* time,
                                 bool* kept) {
  const std::string operation = "read the time of " + bestand + " in";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  *kept = true;
  return Atomically(operation, [&]() {
    Result result;
    Status status = session_->Exec(
        operation, "SELECT modified FROM documents WHERE bestand = $1 AND modified IS NOT NULL", {bestand},
        &result);
    if (!status.ok()) return status;
    time->reset();
    if (PQntuples(result.get()) > 0) *time = std::get<std::int64_t>(ResultValue(result.get(), 0, 0));
    return Status();
  }, true);
}

// A document known already keeps its number, and so its pairs, as the conflict clause overwrites
// just the time. A new one gets a row before it has pairs.
Status ServerStore::RecordDocumentTime(const std::string& bestand, std::int64_t time) {
  const std::string operation = "record the time of " + bestand + " in";
  if (Status status = Writable(operation); !status.ok()) return status;
  return AtomicallyAll(operation, {{"INSERT INTO documents(bestand, modified) VALUES ($1, $2) ON CONFLICT "
                                    "(bestand) DO UPDATE SET modified = EXCLUDED.modified",
                                    {bestand, time}, true}});
}

// Lists the words that have at least one pair, as a snapshot, the type a source starts with. An
// empty letter stands for the whole list.
Status ServerStore::OpenIndexWords(std::string_view letter, std::unique_ptr<Recordset>* words) {
  const std::string operation = "read the words of " + address_;
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  RecordsetSource source;
  source.sql =
      "SELECT w.woord::citext COLLATE \"C\" AS woord FROM words w WHERE EXISTS (SELECT 1 FROM pairs p "
      "WHERE p.word = w.number)";
  if (!letter.empty()) {
    // B selects the words that begin with B or b, through the two parameters. A letter given in
    // lower case or a longer text is refused.
    if (letter.size() != 1 || !IsAsciiUpper(letter[0])) {
      return Status::Failure(kSyntaxError, operation + ": the letter " + std::string(letter) +
                                               " is not one of A to Z");
    }
    source.sql += " AND left(w.woord, 1) IN ($1, $2)";
    source.parameters = {std::string(letter), std::string(1, FoldCase(letter[0]))};
  }
  // Column 1 compares without regard to case, so Web and web are equal in it; the exact text then
  // settles their order.
  source.sql += " ORDER BY 1, w.woord";
  return OpenServerRecordset(session_, source, words);
}

// Begins its own transaction, so it must not be called inside one. Success alone does not mean
// that the index was dropped: deferred_ tells. When it was, the bulk lock stays with this
// connection until the index is back.
Status ServerStore::DropPairsByWordWhenEmpty(std::string_view operation) {
  if (session_->catalog().Table("pairs") == nullptr) return Status();
  Result locked;
  // Taken before the index is dropped, so that another writer's Open that finds it missing also
  // finds the lock held and does not build it in the middle of the load.
  if (Status status = session_->Exec(operation, kTryBulkLock, {}, &locked); !status.ok()) return status;
  if (!IsTrue(locked)) return Status();  // another connection loads
  std::vector<Result> results;
  // The check and the drop share one transaction under the writers' lock, so a writer that takes
  // this lock cannot add pairs between the two. results[2] answers the third statement.
  Status status = session_->ExecAll(
      operation, {{"BEGIN", {}}, {kWriteLock, {}}, {"SELECT NOT EXISTS (SELECT 1 FROM pairs)", {}}}, &results);
  const bool empty = status.ok() && IsTrue(results[2]);
  if (status.ok() && empty) status = session_->Exec(operation, "DROP INDEX IF EXISTS \"pairs.word\"");
  if (status.ok()) status = session_->Exec(operation, "COMMIT");
  if (!status.ok() && session_->open()) (void)session_->Exec(operation, "ROLLBACK");
  // Without a drop there is nothing for the bulk lock to guard, so it is let go. With pairs
  // present this is success, not a failure.
  if (!status.ok() || !empty) {
    if (session_->open()) (void)session_->Exec(operation, kBulkUnlock);
    return status;
  }
  deferred_ = bulk_locked_ = true;
  return Status();
}

// *deferred tells whether the index is gone now, also when an earlier call or BeginReplacement
// dropped it. False with success means that the load goes on with the index live.
Status ServerStore::DeferWordIndexes(bool* deferred) {
  const std::string operation = "defer the word indexes of";
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  // Inside a transaction of the server an index dropped would hold every
  // reader of the table until it ends: the indexes stay live, unless the
  // replacement found the store empty at its start (BeginReplacement).
  if (!deferred_ && !read_only_ && !replacement_open_ && !transaction_open_ && !batch_open_) {
    if (Status status = DropPairsByWordWhenEmpty(operation); !status.ok()) return status;
  }
  *deferred = deferred_;
  return Status();
}

// Builds the index again after a bulk load, and succeeds at once when none was deferred. Inside a
// replacement the build joins its transaction; outside it gets one of its own.
Status ServerStore::RestoreWordIndexes() {
  const std::string operation = "restore the word indexes of";
  if (!deferred_) return Status();
  if (Status status = session_->CheckOpen(operation); !status.ok()) return status;
  if (transaction_open_ || batch_open_) {
    return Status::Failure(kNotSupported, operation + " " + address_ + ": a transaction is open");
  }
  // The savepoint keeps a failed build from taking the replacement with it. The memory setting
  // goes back to its default because the transaction goes on after the build.
  if (replacement_open_) {
    // Part of the replacement: readers meet the index with its pairs. The
    // lock stays until the replacement ends (EndReplacementLoad).
    Status status = session_->ExecAll(operation, {{"SAVEPOINT quorvel_restore", {}},
                                                  {kBuildMemory, {}},
                                                  {kPairsByWordDdl, {}},
                                                  {"SET LOCAL maintenance_work_mem TO DEFAULT", {}},
                                                  {"RELEASE SAVEPOINT quorvel_restore", {}}});
    if (!status.ok() && session_->open()) {
      (void)session_->ExecAll(operation, {{"ROLLBACK TO SAVEPOINT quorvel_restore", {}},
                                          {"RELEASE SAVEPOINT quorvel_restore", {}}});
    }
    // bulk_locked_ stays set, so that EndReplacementLoad lets the lock go after a commit, or
    // builds the index again after a rollback.
    if (status.ok()) deferred_ = false;
    return status;
  }
  // On failure the lock stays: Close tries again, and after this
  // connection the next writer's Open.
  if (Status status = BuildPairsByWord(operation); !status.ok()) return status;
  // The flags fall before the unlock, so a failed unlock is reported but not tried again.
  deferred_ = bulk_locked_ = false;
  return session_->Exec(operation, kBulkUnlock);
}

// Settles a bulk load once its replacement has ended. Committed with the index built inside, it
// just lets the lock go; committed without that build, or not committed, it builds the index
// first. The replacement flags must be cleared before the call.
void ServerStore::EndReplacementLoad(bool committed) {
  // Without the lock this store has dropped no index. With the session closed the server has freed
  // the lock, and the next writer's Open completes the index.
  if (!bulk_locked_ || !session_->open()) return;
  // An index built inside a replacement that did not commit is gone.
  if (!committed) deferred_ = true;
  if (deferred_) {
    (void)RestoreWordIndexes();  // builds it and lets the lock go; a failure keeps both for later
    return;
  }
  bulk_locked_ = false;
  (void)session_->Exec("end the bulk load of", kBulkUnlock);
}

}  // namespace quorvel::platform::pg
