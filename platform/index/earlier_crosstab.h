// The crosstab of a file of the earlier layout (table `index` holds its rows
// itself), as a reader that cannot convert the file finds it.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_EARLIER_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_EARLIER_CROSSTAB_H_

#include <memory>
#include <string>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// The criteria judged on the file's vocabulary table when it has one and few
// rows match, else every row judged in `bestand` order through the
// document index. `quoted_table` is the name the criteria qualify with.
Status OpenTableCrosstab(const std::shared_ptr<engine::Connection>& connection,
                         const std::string& table, const std::string& quoted_table,
                         const std::string& heading, const std::string& pivot,
                         const std::string& criteria, bool use_word_counts,
                         std::unique_ptr<Crosstab>* crosstab);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_EARLIER_CROSSTAB_H_
