// Test-only helper: adding a row through a cursor in one call.
#ifndef QUORVEL_PLATFORM_TESTING_RECORDSET_ROWS_H_
#define QUORVEL_PLATFORM_TESTING_RECORDSET_ROWS_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::testing {

// AddNew, SetField for each of `fields` in order, Update; the first failure
// is returned and ends it.
platform::Status AddRow(platform::Recordset& rs,
                        const std::vector<std::pair<std::string, platform::Value>>& fields);

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_RECORDSET_ROWS_H_
