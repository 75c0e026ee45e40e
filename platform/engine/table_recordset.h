// Table cursors of the database engine: a cursor over the rows of one
// table with a current index, Seek, and AddNew/Edit/Update/Delete; also
// the snapshots and dynasets of a bare table name. Used only inside
// platform/.
#ifndef QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_
#define QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_

#include <memory>
#include <string_view>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/status.h"

namespace quorvel::platform::engine {

// Opens a cursor of `type` over `table`, rows in storage order until
// SetIndex, standing on the first row. Fails with kTableNotFound when there
// is no such table.
Status OpenTableRecordset(std::shared_ptr<Connection> connection, std::string_view table,
                          RecordsetType type, std::unique_ptr<Recordset>* recordset);

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_TABLE_RECORDSET_H_
