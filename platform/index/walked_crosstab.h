// The crosstab on numbers when many pairs match: the documents walked in
// `bestand` order, each with its pairs, so that no more than one
// document's pairs are in memory. Once marks are asked for and every
// matching word marks the same, the rest of the walk is one statement that
// finds the documents holding a matching word without leaving the engine.
#ifndef QUORVEL_PLATFORM_INDEX_WALKED_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_WALKED_CROSSTAB_H_

#include <memory>

#include "platform/database.h"
#include "platform/index/matched_words_crosstab.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// REQUIRES: inside the read transaction the whole crosstab reads in.
Status OpenWalkedCrosstab(const std::shared_ptr<engine::Connection>& connection,
                          MatchedWords matched, std::unique_ptr<Crosstab>* crosstab);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_WALKED_CROSSTAB_H_
