// The crosstab of a select: the rows of a statement that yields (heading,
// pivot) in heading order, grouped into one row per heading with its
// distinct pivot values. Used only inside platform/.
#ifndef QUORVEL_PLATFORM_ENGINE_GROUPING_CROSSTAB_H_
#define QUORVEL_PLATFORM_ENGINE_GROUPING_CROSSTAB_H_

#include <memory>

#include "platform/database.h"
#include "platform/engine/connection.h"
#include "platform/status.h"

namespace quorvel::platform::engine {

// Opens the crosstab of `statement` (bound, not stepped yet), whose rows
// are (heading, pivot) text, neither Null, ordered by heading and then by
// the order in which equal pivot values give way to the first one met.
// Headings and pivot values compare as `heading_no_case` and
// `pivot_no_case` say. Stands on the first row.
Status OpenGroupingCrosstab(std::shared_ptr<Connection> connection, OwnedStatement statement,
                            bool heading_no_case, bool pivot_no_case,
                            std::unique_ptr<Crosstab>* crosstab);

// What every crosstab's MoveNext checks before it reads on: the connection
// is open and the crosstab `at_end` is not past its last row.
Status CheckCrosstabMove(const Connection& connection, bool at_end);

// A crosstab without rows.
std::unique_ptr<Crosstab> EmptyCrosstab(std::shared_ptr<Connection> connection);

}  // namespace quorvel::platform::engine

#endif  // QUORVEL_PLATFORM_ENGINE_GROUPING_CROSSTAB_H_
