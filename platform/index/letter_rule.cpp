/*
 * Stores the letters rule as the presence and content of one small table. Reading starts from the
 * a to z rule and replaces it only when a row is found whose name parses; writing either drops the
 * table or leaves exactly one row in it.
 */
#include "platform/index/letter_rule.h"

#include <string>

#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/failure_numbers.h"
#include "platform/index/layout.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::Connection;
using engine::SchemaHas;

Status ReadLetterRule(Connection& connection, LetterRule* rule) {
  *rule = LetterRule::kAsciiLetters;
  if (!SchemaHas(connection, "table", kLettersTable)) return Status();
  const std::string operation = "read the letters rule of " + connection.path();
  CachedStatement statement(&connection);
  Status status = statement.Prepare(operation, "SELECT \"rule\" FROM \"letters\" LIMIT 1");
  if (!status.ok()) return status;
  const int rc = sqlite3_step(statement.get());
  // A table without a row counts as no table: the rule set at the start stands.
  if (rc == SQLITE_DONE) return Status();
  if (rc != SQLITE_ROW) return connection.Error(operation, rc);
  const std::string name = engine::ColumnText(statement.get(), 0);
  if (!ParseLetterRule(name, rule)) {
    return Status::Failure(kNotAnIndexDatabase,
                           operation + ": the index was made by the letters rule \"" + name +
                               "\", which this program does not know");
  }
  return Status();
}

Status WriteLetterRule(Connection& connection, LetterRule rule) {
  const std::string operation = "record the letters rule in " + connection.path();
  if (rule == LetterRule::kAsciiLetters) {
    // A plain DROP TABLE fails on an absent table, so the schema is asked first.
    if (!SchemaHas(connection, "table", kLettersTable)) return Status();
    return connection.Exec(operation, "DROP TABLE \"letters\";");
  }
  // Emptying the table before the insert leaves one row however often this runs, so the reader's
  // LIMIT 1 never has to choose.
  return connection.Exec(operation,
                         "CREATE TABLE IF NOT EXISTS \"letters\" (\"rule\" TEXT);"
                         "DELETE FROM \"letters\";"
                         "INSERT INTO \"letters\" VALUES ('unicode');");
}

}  // namespace quorvel::platform
