// What a run reads of every document before it looks at the files: the
// sizes of table inhoud and the documents' times, handed on as the rows are
// stepped through, without a recordset's copy of each value or a map of
// them in between.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/database.h"
#include "platform/database_impl.h"
#include "platform/engine/connection.h"
#include "platform/index/index_store.h"
#include "platform/index/writer.h"

namespace quorvel::platform {

Status IndexStore::ReadDocumentTimes(
    const std::function<void(std::string_view bestand, std::int64_t time)>& each, bool* kept) {
  std::unordered_map<std::string, std::int64_t> times;
  const Status status = DocumentTimes(&times, kept);
  if (!status.ok()) return status;
  for (const auto& [bestand, time] : times) each(bestand, time);
  return status;
}

Status IndexStore::ReadRecordedSizes(
    const std::function<void(std::string_view bestand, const Value& grootte)>& each) {
  std::unique_ptr<Recordset> rows;
  Status status =
      OpenRecordset("SELECT bestand, grootte FROM inhoud", RecordsetType::kSnapshot, {}, &rows);
  while (status.ok() && !rows->AtEnd()) {
    const Value bestand = rows->Field(0);
    if (const auto* text = std::get_if<std::string>(&bestand)) each(*text, rows->Field(1));
    status = rows->MoveNext();
  }
  return status;
}

Status Database::ReadDocumentTimes(
    const std::function<void(std::string_view bestand, std::int64_t time)>& each, bool* kept) {
  *kept = false;
  const LiveConnection live = impl_->Live("read the documents' times", path_);
  if (!live.ok()) return live.status();
  *kept = platform::HasDocumentTimes(*live);
  return platform::ReadDocumentTimes(*live, each);
}

Status Database::ReadRecordedSizes(
    const std::function<void(std::string_view bestand, const Value& grootte)>& each) {
  const std::string operation = "read the recorded sizes";
  const LiveConnection live = impl_->Live(operation, path_);
  if (!live.ok()) return live.status();
  engine::CachedStatement statement(&*live);
  const Status status = statement.Prepare(operation, "SELECT bestand, grootte FROM inhoud");
  if (!status.ok()) return status;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    // Only these give no text as a recordset's field.
    const int type = sqlite3_column_type(statement.get(), 0);
    if (type == SQLITE_NULL || type == SQLITE_INTEGER) continue;
    each(engine::ColumnView(statement.get(), 0), engine::ColumnValue(statement.get(), 1));
  }
  if (rc != SQLITE_DONE) return (*live).Error(operation, rc);
  return Status();
}

}  // namespace quorvel::platform
