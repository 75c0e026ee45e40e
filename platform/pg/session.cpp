/*
 * Runs SQL on the server through libpq and turns the answers into rows or failure numbers. Connect
 * hands out a Session that owns its connection until Close or the destructor. Exec sends one
 * statement; ExecAll queues several in a pipeline and reads the answers in the order sent;
 * ExecAlone puts a statement between savepoint commands by way of ExecAll. A failed statement goes
 * through Failure, which looks at the connection's state before the SQLSTATE. The names of
 * prepared statements hold for this one connection and are dropped with it.
 */
#include "platform/pg/session.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/failure_numbers.h"
#include "platform/pg/libpq_loader.h"

namespace quorvel::platform::pg {
namespace {

// The server's integer types (pg_type oids of int8, int2, int4).
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;

// libpq's message as one line: a failure's description goes into one line
// of a log and of standard error, and libpq puts hints and details on
// lines of their own ("...failed: No such file or directory\n\tIs the
// server running locally...?"). Each line break, with the blanks and tabs
// around it, becomes one blank.
std::string TrimmedMessage(const char* message) {
  std::string text;
  for (const char* c = message == nullptr ? "" : message; *c != '\0'; ++c) {
    if (*c != '\n' && *c != '\r') {
      text += *c;
      continue;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    while (c[1] == ' ' || c[1] == '\t' || c[1] == '\n' || c[1] == '\r') ++c;
    // A break at the start or the end of the message adds no blank: "failed: x\n\tIs it up?\n"
    // becomes "failed: x Is it up?".
    if (!text.empty() && c[1] != '\0') text += ' ';
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The failure number of a refused connection, from libpq's message: the
// server gives no code for it before the session starts.
long ConnectFailureNumber(const std::string& message) {
  const auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
  // Both parts are needed: "permission denied for database "a"" names a database too, but has to
  // reach the access test below, and so does "role "b" does not exist".
  if (has("database \"") && has("does not exist")) return kServerDatabaseNotFound;
  if (has("role \"") || has("authentication failed") || has("no pg_hba.conf entry") ||
      has("permission denied") || has("password") || has("not permitted to log in")) {
    return kServerAccessDenied;
  }
  return kServerUnreachable;
}

long StatementFailureNumber(std::string_view state) {
  // Failure passes an empty state when libpq has none, as for an error raised on the client's
  // side; it ends here as the general number.
  if (state.size() != 5) return kServerError;
  if (state.substr(0, 2) == "08" || state == "57P01" || state == "57P02" || state == "57P03") {
    return kServerConnectionLost;
  }
  if (state == "3D000") return kServerDatabaseNotFound;
  if (state == "42501" || state.substr(0, 2) == "28") return kServerAccessDenied;
  if (state == "42P01") return kTableNotFound;
  if (state == "42703") return kUnknownField;
  if (state == "23505") return kDuplicateKey;
  if (state == "25006") return kEngineReadOnly;
  // A lock not available, a deadlock and a serialization failure share one number, since each
  // comes from the work of other sessions and not from the statement's text.
  if (state == "55P03" || state == "40P01" || state == "40001") return kEngineBusy;
  if (state == "53100") return kEngineDiskFull;
  if (state == "42601" || state == "42883" || state == "42803" || state == "42804") return kSyntaxError;
  return kServerError;
}

void IgnoreNotice(void*, const char*) {}

// The parameters of a statement as libpq takes them: text, or null for Null.
class BoundValues {
 public:
  // values_ points into texts_, so texts_ gets its full size first and never grows: a reallocation
  // would move short strings and leave the pointers dangling. For the same reason the object must
  // outlive the send call and must not be copied.
  explicit BoundValues(const std::vector<Value>& parameters)
      : texts_(parameters.size()), values_(parameters.size(), nullptr) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // The pointer stays null, which libpq sends as NULL; an empty text gets a pointer to "" and
      // so stays distinct from it.
      if (IsNull(parameters[i])) continue;
      texts_[i] = ValueText(parameters[i]);
      values_[i] = texts_[i].c_str();
    }
  }
  int count() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return values_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> values_;
};

}  // namespace

Status Session::Connect(std::string_view operation, const std::string& address,
                        std::shared_ptr<Session>* session) {
  if (Status status = LoadLibpq(operation); !status.ok()) return status;
  // The address may set each of these itself; the ones after it only name
  // the program.
  const char* keywords[] = {"connect_timeout", "dbname", "fallback_application_name", nullptr};
  // Order matters: libpq lets a later entry override an earlier one, and dbname is expanded into
  // the parts of the address. An address with connect_timeout=3 therefore waits 3 seconds and not
  // 10. The fallback name counts only when the address gives no application_name.
  const char* values[] = {"10", address.c_str(), "Quorvel", nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  // libpq returns null only when it cannot allocate the connection object; a refused connection is
  // an object that holds the message and still has to be freed.
  if (connection == nullptr) {
    return Status::Failure(kOutOfMemory, std::string(operation) + " " + address + ": out of memory");
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the buffer the message lies in.
    const std::string message = TrimmedMessage(PQerrorMessage(connection));
    PQfinish(connection);
    return Status::Failure(ConnectFailureNumber(message),
                           std::string(operation) + " " + address + ": " + message);
  }
  // libpq writes the server's notices to standard error unless told
  // otherwise; the programs report what matters themselves.
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  // The constructor is private, so std::make_shared cannot reach it. From here the Session owns
  // the connection.
  session->reset(new Session(connection, address));
  return Status();
}

Session::~Session() { Close(); }

void Session::Close() {
  // May run twice, as the destructor calls it after an explicit Close; the null pointer makes the
  // second call do nothing and is what open() tests.
  if (connection_ != nullptr) PQfinish(connection_);
  connection_ = nullptr;
  // Prepared statements end with their connection, so a name left here would refer to nothing.
  kept_.clear();
}

Status Session::CheckOpen(std::string_view operation) const {
  if (open()) return Status();
  return Status::Failure(kDatabaseClosed, std::string(operation) + " " + address_ +
                                              ": the database is closed");
}

Status Session::Exec(std::string_view operation, const std::string& sql,
                     const std::vector<Value>& parameters, Result* result) {
  if (Status status = CheckOpen(operation); !status.ok()) return status;
  const BoundValues values(parameters);
  // Without parameter types the server infers them from the statement. The last 0 asks for results
  // as text, which ResultValue relies on when it parses integers.
  Result rows(PQexecParams(connection_, sql.c_str(), values.count(), nullptr, values.values(), nullptr,
                           nullptr, 0));
  // libpq may return no result at all, for example when it could not send; that counts as a
  // failure, and Failure then takes the connection's message.
  const ExecStatusType state = rows ? PQresultStatus(rows.get()) : PGRES_FATAL_ERROR;
  if (state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK) {
    if (result != nullptr) *result = std::move(rows);
    return Status();
  }
  return Failure(operation, rows.get());
}

Status Session::Failure(std::string_view operation, const PGresult* rows) const {
  const std::string where = std::string(operation) + " on " + address_ + ": ";
  // Tested first because a broken connection also yields an error result, whose SQLSTATE may be
  // missing and would then give only the general number.
  if (PQstatus(connection_) != CONNECTION_OK) {
    const std::string message = TrimmedMessage(PQerrorMessage(connection_));
    return Status::Failure(kServerConnectionLost, where + "the connection to the server was lost: " + message);
  }
  const char* sqlstate = rows ? PQresultErrorField(rows, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = TrimmedMessage(rows ? PQresultErrorMessage(rows) : PQerrorMessage(connection_));
  return Status::Failure(StatementFailureNumber(sqlstate ? sqlstate : ""), where + message);
}

Status Session::ExecAll(std::string_view operation, const std::vector<SqlCall>& statements,
                        std::vector<Result>* results) {
  if (results != nullptr) {
    // Cleared and then resized, so that each statement has an entry even after a failure; those
    // without rows to give stay null.
    results->clear();
    results->resize(statements.size());
  }
  // One plain statement gains nothing from a pipeline. A kept one goes on even when alone, since
  // preparing is done only below.
  if (statements.size() == 1 && !statements[0].keep) {
    return Exec(operation, statements[0].sql, statements[0].parameters, results ? &results->front() : nullptr);
  }
  if (Status status = CheckOpen(operation); !status.ok()) return status;
  if (PQenterPipelineMode(connection_) != 1) return Failure(operation, nullptr);
  // The answers to come, in order: a statement's (its index), or that of
  // the preparation of a kept statement (its name, the index -1).
  std::vector<std::pair<int, std::string>> answers;
  // Texts first prepared in this call. They enter kept_ only once the server confirms them, yet a
  // second use in the same call must find the name: the same kept text twice gives the answers
  // (-1, "quorvel_1"), (0, ""), (1, "") on a new connection.
  std::unordered_map<std::string, std::string> preparing;
  bool sent = true;
  for (std::size_t i = 0; sent && i < statements.size(); ++i) {
    const SqlCall& statement = statements[i];
    const BoundValues values(statement.parameters);
    if (!statement.keep) {
      sent = PQsendQueryParams(connection_, statement.sql.c_str(), values.count(), nullptr, values.values(),
                               nullptr, nullptr, 0) == 1;
      answers.emplace_back(static_cast<int>(i), "");
      continue;
    }
    std::string name;
    if (const auto kept = kept_.find(statement.sql); kept != kept_.end()) {
      name = kept->second;
    } else if (const auto pending = preparing.find(statement.sql); pending != preparing.end()) {
      name = pending->second;
    } else {
      // The count only goes up, so a name whose preparation failed is not used again.
      name = "quorvel_" + std::to_string(++kept_count_);
      preparing.emplace(statement.sql, name);
      sent = PQsendPrepare(connection_, name.c_str(), statement.sql.c_str(), values.count(), nullptr) == 1;
      answers.emplace_back(-1, name);
    }
    if (sent) {
      sent = PQsendQueryPrepared(connection_, name.c_str(), values.count(), values.values(), nullptr, nullptr,
                                 0) == 1;
      answers.emplace_back(static_cast<int>(i), "");
    }
  }
  // The sync sends what is queued and marks where the server resumes after an error. Outside an
  // explicit transaction the statements before it also form one implicit transaction.
  if (sent) sent = PQpipelineSync(connection_) == 1;
  Status first;
  if (!sent) first = Failure(operation, nullptr);
  // Each answer is one result and a null after it; the sync answers last.
  for (std::size_t a = 0; sent && a < answers.size(); ++a) {
    Result rows(PQgetResult(connection_));
    if (rows == nullptr) {
      first = Failure(operation, nullptr);
      sent = false;
      break;
    }
    const ExecStatusType state = PQresultStatus(rows.get());
    const bool done = state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK;
    // Statements skipped after an error report PGRES_PIPELINE_ABORTED, which is no failure of
    // their own. If the second of three breaks a unique key, the status is kDuplicateKey and the
    // third changes nothing.
    if (!done && state != PGRES_PIPELINE_ABORTED && first.ok()) first = Failure(operation, rows.get());
    // This read takes the null that closes an answer. Another result in its place means that the
    // answers no longer match the list, so reading stops and the connection is given up below.
    if (Result extra(PQgetResult(connection_)); extra != nullptr) sent = false;
    const auto& [index, name] = answers[a];
    // The answer after a preparation is that of the statement it was made for, so a + 1 exists and
    // leads to the text.
    if (index < 0) {
      // A statement prepared in a pipeline that failed before it is not.
      if (done) kept_.emplace(statements[answers[a + 1].first].sql, name);
    } else if (results != nullptr && first.ok()) {
      (*results)[static_cast<std::size_t>(index)] = std::move(rows);
    }
  }
  if (sent) {
    // The sync's own result has to be read too, or libpq refuses to leave pipeline mode.
    Result sync(PQgetResult(connection_));
    sent = sync != nullptr && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
  }
  if (!sent || PQexitPipelineMode(connection_) != 1) {
    const Status lost = Status::Failure(kServerConnectionLost, std::string(operation) + " on " + address_ +
                                                                   ": the connection to the server was lost: " +
                                                                   TrimmedMessage(PQerrorMessage(connection_)));
    // A connection out of step with the server serves no more.
    if (PQstatus(connection_) == CONNECTION_OK) Close();
    // A statement's failure seen before the loss says more about the cause, so it wins.
    return first.ok() ? lost : first;
  }
  return first;
}

Status Session::ExecAlone(std::string_view operation, const std::string& sql,
                          const std::vector<Value>& parameters, Result* result) {
  if (!inside_transaction) return Exec(operation, sql, parameters, result);
  std::vector<Result> rows;
  // The statement's rows are at index 1, between those of the two savepoint commands. When it
  // fails, the server skips the release and the savepoint is still there to go back to.
  Status status = ExecAll(operation, {{"SAVEPOINT quorvel_statement", {}}, {sql, parameters},
                                      {"RELEASE SAVEPOINT quorvel_statement", {}}},
                          result ? &rows : nullptr);
  if (status.ok() && result != nullptr) *result = std::move(rows[1]);
  // ExecAll may have closed the connection, and then there is no transaction left to repair.
  // Otherwise the rollback makes the transaction usable again, and the release keeps savepoints of
  // the same name from piling up.
  if (status.ok() || !open()) return status;
  (void)ExecAll(operation, {{"ROLLBACK TO SAVEPOINT quorvel_statement", {}},
                            {"RELEASE SAVEPOINT quorvel_statement", {}}});
  return status;
}

Status Session::LoadCatalog() {
  Result rows;
  Status status = Exec(
      "read the tables of",
      "SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
      "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'p') AND a.attnum > 0 "
      "AND NOT a.attisdropped ORDER BY c.relname, a.attnum",
      {}, &rows);
  if (!status.ok()) return status;
  Catalog catalog;
  for (int row = 0; row < PQntuples(rows.get()); ++row) {
    const std::string table = PQgetvalue(rows.get(), row, 0);
    const std::string field = PQgetvalue(rows.get(), row, 1);
    TableInfo& info = catalog.tables[table];
    // The row key only marks the table as keyed and stays out of the field list; the other fields
    // keep the column order the query sorts by.
    if (field == kRowKey) {
      info.keyed = true;
    } else {
      info.fields.push_back(field);
    }
  }
  // Replaced only after a successful read, so a failure leaves the former catalog in place.
  catalog_ = std::move(catalog);
  return Status();
}

Value ResultValue(const PGresult* result, int row, int column) {
  // PQgetvalue gives an empty string for NULL, so only this test tells the two apart.
  if (PQgetisnull(result, row, column)) return Value();
  const char* text = PQgetvalue(result, row, column);
  const Oid type = PQftype(result, column);
  // An int4 "42" becomes the number 42, while the same digits in a numeric column stay the text
  // "42".
  if (type == kInt8 || type == kInt2 || type == kInt4) {
    return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
  }
  return std::string(text, static_cast<std::size_t>(PQgetlength(result, row, column)));
}

}  // namespace quorvel::platform::pg
