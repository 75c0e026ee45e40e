// The crosstab on numbers when few pairs match: the pairs of the matching
// words fetched through the pairs by word and sorted by document, the rows
// then read from memory.
#ifndef QUORVEL_PLATFORM_INDEX_FETCHED_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_FETCHED_CROSSTAB_H_

#include <memory>

#include "platform/database.h"
#include "platform/index/matched_words_crosstab.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// A fetch holds every matching pair in memory (20 bytes each while they
// are sorted by document, 8 while the rows are read) and the pair count it
// is weighed against is an estimate from a few documents, which a site of
// unequal documents can put far too high: past this many matching pairs
// the documents are walked, whose memory does not grow with the pairs.
inline constexpr double kMaxFetchPairs = 1 << 20;

// Opens the crosstab of the pairs of *matched. Past kMaxFetchPairs
// matching pairs (the uses it was planned by are an estimate) sets
// *too_many, opens nothing and leaves *matched as it was.
// REQUIRES: inside the read transaction the whole crosstab reads in.
Status OpenFetchedCrosstab(const std::shared_ptr<engine::Connection>& connection,
                           MatchedWords* matched, bool* too_many,
                           std::unique_ptr<Crosstab>* crosstab);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_FETCHED_CROSSTAB_H_
