/*
 * Copies a table into rows of text by walking a snapshot recordset from its first row to its end.
 */
#include "platform/testing/store_rows.h"

#include <memory>

namespace quorvel::testing {

platform::Status StoreRows(platform::Store& store, std::string_view table,
                           const std::vector<std::string>& fields,
                           std::vector<std::vector<std::string>>* rows) {
  rows->clear();
  std::unique_ptr<platform::Recordset> recordset;
  platform::Status status =
      store.OpenRecordset(table, platform::RecordsetType::kSnapshot, {}, &recordset);
  // A failed open ends here before the recordset is touched. After a failed MoveNext the rows read
  // so far stay in *rows.
  while (status.ok() && !recordset->AtEnd()) {
    std::vector<std::string>& row = rows->emplace_back();
    for (const std::string& field : fields) {
      const platform::Value value = recordset->Field(field);
      row.push_back(platform::IsNull(value) ? "<Null>" : platform::ValueText(value));
    }
    status = recordset->MoveNext();
  }
  return status;
}

}  // namespace quorvel::testing
