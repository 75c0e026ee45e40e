// The recordsets and crosstabs of a server store. Used only inside
// platform/pg/.
//
// A recordset reads its rows when it opens (a table cursor at the first
// call that needs them, again at SetIndex, and when a Seek finds a row
// added since by another connection),
// so moving never waits for the server; edits go to the server at once,
// addressed by each row's key.
#ifndef QUORVEL_PLATFORM_PG_SERVER_RECORDSET_H_
#define QUORVEL_PLATFORM_PG_SERVER_RECORDSET_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/pg/session.h"
#include "platform/records.h"
#include "platform/status.h"

namespace quorvel::platform::pg {

struct RecordsetSource {
  RecordsetType type = RecordsetType::kSnapshot;
  // Editable recordsets: the table (lower case) and whether the first
  // column of the select is the row's key.
  std::string table;
  bool keyed = false;
  std::string sql;  // the select, in the server's dialect
  std::vector<Value> parameters;
};

// Opens a recordset of `source` on `session`; a table cursor (kTable) on
// source.table reads the table itself.
Status OpenServerRecordset(std::shared_ptr<Session> session, RecordsetSource source,
                           std::unique_ptr<Recordset>* recordset);

// The crosstab of the rows of `sql` (heading, pivot; neither Null, in
// heading order and then pivot order): one row per heading with its pivot
// values, each once; values and headings compare without regard to case
// when `pivot_no_case` and `heading_no_case` say so.
Status OpenServerCrosstab(std::shared_ptr<Session> session, const std::string& sql,
                          bool heading_no_case, bool pivot_no_case,
                          std::unique_ptr<Crosstab>* crosstab);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_SERVER_RECORDSET_H_
