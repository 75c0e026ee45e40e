// Snapshots and dynasets of a select: a snapshot reads its rows as it
// moves; a dynaset reads its rows and their keys when it opens and edits
// the rows of its one base table. Used only inside platform/.
#ifndef QUORVEL_PLATFORM_ENGINE_SELECT_RECORDSET_H_
#define QUORVEL_PLATFORM_ENGINE_SELECT_RECORDSET_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/engine/table_recordset.h"
#include "platform/status.h"

namespace quorvel::platform::engine {

// Opens a snapshot or dynaset (`type`) of `sql`, a select in SQLite's
// dialect, with `parameters` bound to its "?" in order. A dynaset over one
// of `views` (by the name the programs use) reads and edits through the
// view and key that source names.
Status OpenSelectRecordset(std::shared_ptr<Connection> connection, const std::string& sql,
                           RecordsetType type, const std::vector<Value>& parameters,
                           std::unique_ptr<Recordset>* recordset,
                           const std::vector<TableSource>& views = {});

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_SELECT_RECORDSET_H_
