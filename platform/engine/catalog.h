// What the database engine reads from SQLite's catalog: the columns of a
// table with their collations, the indexes on a field, whether a table
// exists; and the savepoint that makes a few schema steps one change.
// Used only inside platform/.
#ifndef QUORVEL_PLATFORM_ENGINE_CATALOG_H_
#define QUORVEL_PLATFORM_ENGINE_CATALOG_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/status.h"

namespace quorvel::platform::engine {

struct ColumnInfo {
  std::string name;
  bool no_case = false;  // compares with NOCASE
};

// The columns of table or view `table` (named without regard to case) in
// order, and its name as stored. Fails with kTableNotFound when there is
// none. A view's columns read as compared exactly (SQLite keeps no
// collation for them).
Status TableColumns(Connection& connection, std::string_view table,
                    std::vector<ColumnInfo>* columns, std::string* stored_name);

// The position of the field `name` (compared without regard to case) in
// `names`, or -1.
int FieldPosition(const std::vector<std::string>& names, std::string_view name);

// The name at `position` in `names`, or "" when the position is out of range.
std::string FieldNameAt(const std::vector<std::string>& names, int position);

// The value at `position` of the current row `values`, or an empty value when
// there is no current row (`values` null) or the position is out of range.
Value FieldAt(const std::vector<Value>* values, int position);

// What the row being edited of a cursor was started with: nothing, AddNew
// or Edit.
enum class EditMode { kNone, kAdd, kEdit };

// The start of Update on a cursor of `table` whose row is in `*mode`: names
// the operation in `*operation`, fails where the connection is closed or no
// AddNew or Edit started the row, and else gives the mode the row was
// started in as `*started` and sets `*mode` back to kNone.
Status BeginUpdate(const Connection& connection, std::string_view table, EditMode* mode,
                   EditMode* started, std::string* operation);

// The SQLite name of index `index_name` of `table`: index names are per
// table in DAO but per database in SQLite.
std::string SqliteIndexName(std::string_view table, std::string_view index_name);

// The name of an index of `table` whose first field is `field`, or "".
std::string IndexOnField(Connection& connection, std::string_view table, std::string_view field);

// True when `sql`, a query of the schema with `texts` bound to ?1, ?2, ...
// in order, gives a row; false also when it cannot be run.
bool SchemaAnswers(Connection& connection, const std::string& sql,
                   std::initializer_list<std::string_view> texts = {});

// True when the schema holds an object of `type` ("table", "view",
// "index", "trigger") named `name` (without regard to case).
bool SchemaHas(Connection& connection, std::string_view type, std::string_view name);

// True when a table (not a view) of that name exists.
bool TableExists(Connection& connection, std::string_view table);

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

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_CATALOG_H_
