/*
 * Looks up tables, views, columns and indexes in SQLite's schema, and keeps the field-position and
 * edit-mode rules for a row being edited. Names reach the queries as bound parameters, not as SQL
 * text. TableColumns reports a failed query as a Status, while the index and existence lookups
 * turn one into "" or false, so their callers cannot tell an error from an absence. A position
 * flows from FieldPosition into FieldNameAt or FieldAt, which accept its -1.
 */
#include "platform/engine/catalog.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::engine {

Status TableColumns(Connection& connection, std::string_view table,
                    std::vector<ColumnInfo>* columns, std::string* stored_name) {
  const std::string operation = "open table " + std::string(table);
  CachedStatement statement(&connection);
  // NOCASE folds ASCII letters only. The query returns the stored spelling, which the later steps
  // use instead of the caller's.
  Status prepared = statement.Prepare(
      operation, "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 "
                 "COLLATE NOCASE");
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
  // Ordering by cid keeps the vector in the table's column order, so an index into it is a column
  // position.
  prepared = info.Prepare(operation, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!prepared.ok()) return prepared;
  BindText(info.get(), 1, *stored_name);
  // Cleared only once both queries are prepared: an earlier failure leaves the caller's list as it
  // was, a failure while stepping leaves it partly filled.
  columns->clear();
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    ColumnInfo column;
    column.name = ColumnText(info.get(), 0);
    const char* collation = nullptr;
    // A failure here, as for a view, does not end the listing: the column just keeps no_case
    // false.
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
    // The first match wins: for {"Id", "Name"}, "NAME" gives 1.
    if (EqualsNoCase(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string FieldNameAt(const std::vector<std::string>& names, int position) {
  // The sign is tested before the cast, since -1 as size_t would be a huge index.
  if (position < 0 || position >= static_cast<int>(names.size())) return "";
  return names[static_cast<std::size_t>(position)];
}

Value FieldAt(const std::vector<Value>* values, int position) {
  if (values == nullptr || position < 0 || position >= static_cast<int>(values->size())) {
    return Value();
  }
  return (*values)[static_cast<std::size_t>(position)];
}

// The operation text is set before either check, so failures carry it too. A closed connection
// leaves the mode untouched; success clears it, so a second call fails until a row is started
// again.
Status BeginUpdate(const Connection& connection, std::string_view table, EditMode* mode,
                   EditMode* started, std::string* operation) {
  *operation = (*mode == EditMode::kAdd ? "add a row to table " : "update a row of table ") +
               std::string(table);
  Status status = connection.CheckOpen(*operation);
  if (!status.ok()) return status;
  if (*mode == EditMode::kNone) {
    return Status::Failure(kUpdateWithoutAddNewOrEdit,
                           *operation + ": the row was not started with AddNew or Edit");
  }
  *started = *mode;
  *mode = EditMode::kNone;
  return Status();
}

// Table "Words" and index "ByName" give "Words.ByName"; the dot means the name must be quoted in
// SQL.
std::string SqliteIndexName(std::string_view table, std::string_view index_name) {
  return std::string(table) + "." + std::string(index_name);
}

// An index on (a, b) is found for a but not for b, because only seqno 0 counts. Partial indexes
// are passed over since they lack some rows, and the ordering makes the choice repeatable when
// several fit.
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

bool SchemaAnswers(Connection& connection, const std::string& sql,
                   std::initializer_list<std::string_view> texts) {
  CachedStatement statement(&connection);
  if (!statement.Prepare("read the schema", sql).ok()) return false;
  int place = 0;
  // SQLite numbers parameters from 1, hence the increment before use. The bytes are bound without
  // a copy, so the texts must outlive the step.
  for (std::string_view text : texts) BindText(statement.get(), ++place, text);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// Only the name ignores case; the type must be spelled in lower case as SQLite stores it.
bool SchemaHas(Connection& connection, std::string_view type, std::string_view name) {
  return SchemaAnswers(connection,
                       "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2 COLLATE NOCASE",
                       {type, name});
}

bool TableExists(Connection& connection, std::string_view table) {
  return SchemaHas(connection, "table", table);
}

// Writes the planner hints for the indexes of table `index` and makes this

}  // namespace quorvel::platform::engine
