// Table cursors of the database engine: a cursor over the rows of one
// table with a current index, Seek, and AddNew/Edit/Update/Delete; also
// the snapshots and dynasets of a bare table name. Used only inside
// platform/.
#ifndef QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_
#define QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/status.h"

namespace quorvel::platform::engine {

// Where a cursor's rows come from: a table, or a view whose key column
// identifies its rows and through which (with INSTEAD OF triggers) rows are
// added, changed and deleted.
struct TableSource {
  std::string table;         // the name the cursor goes by (messages)
  std::string rows;          // the table or view read and written
  std::string key = "rowid"; // a column of `rows`: a row's number, ascending in storage order
  std::vector<std::string> fields;
  // A view's orders, each an index name with its field; a table's indexes
  // are found in the catalog instead.
  std::vector<std::pair<std::string, std::string>> orders;
  bool view = false;
};

// Opens a cursor of `type` over `table`, rows in storage order until
// SetIndex, standing on the first row. Fails with kTableNotFound when there
// is no such table.
Status OpenTableRecordset(std::shared_ptr<Connection> connection, std::string_view table,
                          RecordsetType type, std::unique_ptr<Recordset>* recordset);
// The same over `source`.
Status OpenTableRecordset(std::shared_ptr<Connection> connection, TableSource source,
                          RecordsetType type, std::unique_ptr<Recordset>* recordset);

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_
