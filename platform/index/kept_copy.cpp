#include "platform/index/kept_copy.h"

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
  if (status.ok() && (rows == KeptRows::kEmptied || !HasKeptCopyLayout(connection, layout))) {
    status = connection.Exec(operation, empty);
  }
  for (const char* trigger : layout.triggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  return status;
}

Status DropKeptCopy(engine::Connection& connection, const KeptCopyLayout& layout,
                    std::string_view operation) {
  if (!engine::TableExists(connection, layout.table)) return Status();
  Status status = connection.Exec(operation, "DELETE FROM " + QuoteName(layout.table) + ";");
  for (const char* trigger : layout.trigger_names) {
    if (status.ok()) {
      status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    }
  }
  return status;
}

}  // namespace quorvel::platform
