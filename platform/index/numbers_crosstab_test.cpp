/*
 * Checks EstimatePairs alone, on hand-made samples that each come with a number of documents and
 * the estimate expected for them; no index is opened.
 */
#include "platform/index/numbers_crosstab.h"

#include <vector>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct EstimateCase {
  const char* name;
  std::vector<double> sampled;
  double documents;
  double pairs;
};

TEST(EstimatePairsTest, OneHugeOrEmptyDocumentAmongTheSamplesMovesItLittle) {
  const std::vector<double> even(16, 100);
  std::vector<double> one_huge = even;
  one_huge[7] = 1e6;
  std::vector<double> one_empty = even;
  one_empty[0] = 0;
  std::vector<double> four_huge = even;
  // Four of sixteen is as many as the trimming drops from the top: the middle eight stay at 100,
  // the mean gives 100000, and the 401200 pairs the samples hold themselves win.
  for (int i : {0, 5, 10, 15}) four_huge[i] = 1e5;
  const EstimateCase cases[] = {
      {"even documents", even, 1000, 100 * 1000},
      // The huge one counts as what it holds, not as a thousand like it.
      {"one huge document", one_huge, 1000, 1e6 + 15 * 100},
      {"one empty or missing document", one_empty, 1000, 100 * 1000},
      {"a quarter of the samples huge", four_huge, 1000, 4 * 1e5 + 12 * 100},
      {"every document sampled", {5, 7, 0, 2}, 4, 14},
      {"no samples", {}, 1000, 0},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_DOUBLE_EQ(EstimatePairs(c.sampled, c.documents), c.pairs) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::platform
