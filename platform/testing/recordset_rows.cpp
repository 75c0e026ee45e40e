/*
 * Adds a row by running AddNew, each SetField and Update behind one status, so Update is reached
 * only when every earlier step succeeded.
 */
#include "platform/testing/recordset_rows.h"

namespace quorvel::testing {

platform::Status AddRow(platform::Recordset& rs,
                        const std::vector<std::pair<std::string, platform::Value>>& fields) {
  platform::Status status = rs.AddNew();
  for (const auto& [name, value] : fields) {
    if (status.ok()) status = rs.SetField(name, value);
  }
  if (status.ok()) status = rs.Update();
  return status;
}

}  // namespace quorvel::testing
