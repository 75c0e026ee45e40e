/*
 * Manages a derived copy stored in its own table, with triggers that empty it when its source
 * changes. Each function takes a KeptCopyLayout, so the same steps serve every such copy. The rows
 * count as current only while the table and all its triggers exist, which decides the order of
 * steps in creating and dropping.
 */
#include "platform/index/kept_copy.h"

#include <sqlite3.h>

#include <string>

#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

bool HasKeptCopyLayout(engine::Connection& connection, const KeptCopyLayout& layout) {
  if (!engine::TableExists(connection, layout.table)) return false;
  for (const char* trigger : layout.trigger_names) {
    if (!engine::SchemaHas(connection, "trigger", trigger)) return false;
  }
  return true;
}

Status CreateKeptCopyLayout(engine::Connection& connection, const KeptCopyLayout& layout,
                            std::string_view operation, KeptRows rows) {
  const std::string empty = "DELETE FROM " + QuoteName(layout.table) + ";";
  Status status = connection.Exec(operation, layout.ddl);
  // Checked before the triggers are created, as afterwards none would be missing. Rows that lived
  // without one of their triggers may be stale, so they go even under kKeptWhenWhole.
  if (status.ok() && (rows == KeptRows::kEmptied || !HasKeptCopyLayout(connection, layout))) {
    status = connection.Exec(operation, empty);
  }
  for (const char* trigger : layout.triggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  return status;
}

Status StoreKeptCopy(engine::Connection& connection, const KeptCopyLayout& layout,
                     std::string_view operation, const std::string& packed) {
  engine::CachedStatement insert(&connection);
  Status status = insert.Prepare(
      operation, "INSERT INTO " + QuoteName(layout.table) + "(one, copy) VALUES (1, ?1)");
  if (!status.ok()) return status;
  // SQLITE_STATIC makes SQLite read the caller's bytes in place; packed outlives the step below.
  int rc = sqlite3_bind_blob64(insert.get(), 1, packed.data(), packed.size(), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(insert.get());
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

Status DropKeptCopy(engine::Connection& connection, const KeptCopyLayout& layout,
                    std::string_view operation) {
  if (!engine::TableExists(connection, layout.table)) return Status();
  // Rows go before triggers: if a drop then fails, no unguarded copy is left.
  Status status = connection.Exec(operation, "DELETE FROM " + QuoteName(layout.table) + ";");
  for (const char* trigger : layout.trigger_names) {
    if (status.ok()) {
      status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    }
  }
  return status;
}

}  // namespace quorvel::platform
