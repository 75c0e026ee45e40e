// The crosstab of table `index` in the layout of numbers: the criteria
// judged once per distinct word, then the pairs of the matching words
// fetched by word or met while the documents are walked.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_NUMBERS_CROSSTAB_H_
#define QUORVEL_PLATFORM_INDEX_NUMBERS_CROSSTAB_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// Judges `criteria` once per word, then fetches or walks. Sets *judged
// false, and opens nothing, when the criteria name more than the word.
// REQUIRES: inside the read transaction the whole crosstab reads in.
Status OpenNumbersCrosstab(const std::shared_ptr<engine::Connection>& connection,
                           const std::string& quoted_table, const std::string& criteria,
                           std::unique_ptr<Crosstab>* crosstab, bool* judged);

// About how many pairs an index of `documents` documents holds, from the
// pair counts `sampled` of a few of them spread over their numbers: the
// documents times the mean of the middle half of the samples, and never
// fewer than the samples hold themselves; their sum when every document was
// sampled. One huge or empty document among the samples moves it little.
double EstimatePairs(std::vector<double> sampled, double documents);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_NUMBERS_CROSSTAB_H_
