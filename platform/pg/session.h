// One connection to the database server of a server store, shared by the
// store and its recordsets and crosstabs: statements with bound values,
// the failure numbers of the server's errors, and the catalog of the
// store's tables that the translation of the programs' SQL needs. Used
// only inside platform/pg/.
#ifndef QUORVEL_PLATFORM_PG_SESSION_H_
#define QUORVEL_PLATFORM_PG_SESSION_H_

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pg/server_sql.h"
#include "platform/records.h"
#include "platform/status.h"

namespace quorvel::platform::pg {

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// One statement of Session::ExecAll.
struct SqlCall {
  std::string sql;
  std::vector<Value> parameters;
  // Parsed and planned once per connection and kept there (a prepared
  // statement), for the statements a writer runs at every document. Not
  // for readers: a pooler in transaction mode may give the next
  // transaction another connection.
  bool keep = false;
};

class Session final {
 public:
  // Connects to `address` (checked by CheckServerAddress first). Fails with
  // kServerUnreachable, kServerDatabaseNotFound or kServerAccessDenied,
  // the description holding libpq's message, and as LoadLibpq without
  // libpq.
  static Status Connect(std::string_view operation, const std::string& address,
                        std::shared_ptr<Session>* session);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& address() const { return address_; }
  bool open() const { return connection_ != nullptr; }
  void Close();

  // Runs one statement with `parameters` bound to $1.. in order (text
  // values, Null as SQL NULL). *result, when given, gets the rows.
  Status Exec(std::string_view operation, const std::string& sql,
              const std::vector<Value>& parameters = {}, Result* result = nullptr);
  // Runs `statements` in order, sent together and answered together (one
  // round trip to the server, libpq's pipeline mode). After a statement
  // fails the server skips the rest; the status is that of the first that
  // failed. *results, when given, gets the rows of each statement.
  Status ExecAll(std::string_view operation, const std::vector<SqlCall>& statements,
                 std::vector<Result>* results = nullptr);
  // As Exec; while `inside_transaction` the statement runs in a savepoint
  // of its own, so that a failure takes back only the statement: the
  // server would otherwise end the whole transaction.
  Status ExecAlone(std::string_view operation, const std::string& sql,
                   const std::vector<Value>& parameters = {}, Result* result = nullptr);
  // Set by the store while a transaction of the connection is open.
  bool inside_transaction = false;

  // Fails with kDatabaseClosed after Close.
  Status CheckOpen(std::string_view operation) const;

  // The tables and views of the store as they are now.
  Status LoadCatalog();
  const Catalog& catalog() const { return catalog_; }

 private:
  Session(PGconn* connection, std::string address)
      : connection_(connection), address_(std::move(address)) {}

  // The status of a statement that did not succeed: `rows` its result,
  // or null when there is none.
  Status Failure(std::string_view operation, const PGresult* rows) const;

  PGconn* connection_;
  std::string address_;
  Catalog catalog_;
  // The names of the statements kept on the connection, by their text.
  std::unordered_map<std::string, std::string> kept_;
  int kept_count_ = 0;
};

// The value of a field of a result: Null, a whole number for the server's
// integer types, text for every other.
Value ResultValue(const PGresult* result, int row, int column);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_SESSION_H_
