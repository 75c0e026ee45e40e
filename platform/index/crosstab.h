// The crosstab of table `index`: chooses the way to read it for the file's
// layout and the criteria (platform/index/numbers_crosstab.h,
// platform/index/earlier_crosstab.h, or the rows of the view grouped).
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_CROSSTAB_H_

#include <memory>
#include <string>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// Opens the crosstab of `query` when it is one on table `index` and sets
// *handled; otherwise sets *handled false and leaves *crosstab. With
// `use_word_counts` the criteria are judged once per distinct word, the
// matching pairs fetched by word number; otherwise every row is judged.
// The result is the same either way. Every statement it runs reads the
// file as one commit left it.
Status OpenIndexCrosstab(const std::shared_ptr<engine::Connection>& connection,
                         const std::string& table, const std::string& heading,
                         const std::string& pivot, const std::string& criteria,
                         bool use_word_counts, std::unique_ptr<Crosstab>* crosstab, bool* handled);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_CROSSTAB_H_
