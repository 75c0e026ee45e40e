/*
 * Compares the run's label and timing texts with their exact wording, blanks included, since the
 * sign place is easily lost in an edit.
 */
#include "indexer/core/run_texts.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(RunTextsTest, CountsHaveTheSignPlace) {
  // Zero counts as non-negative and gets the blank.
  EXPECT_EQ(SignedCount(0), " 0");
  EXPECT_EQ(SignedCount(25), " 25");
  EXPECT_EQ(SignedCount(-3), "-3");
  EXPECT_EQ(TotalText(0), "Total: 0");
  EXPECT_EQ(TotalText(25), "Total: 25");
  EXPECT_EQ(ReadingFilesText(3, 10), "Reading Files  3 -  10");
  EXPECT_EQ(NumberOfWordsText(120), "number of words:  120");
}

struct TimingCase {
  int start_second_of_day;
  long long elapsed_seconds;
  const char* line;
};

TEST(RunTextsTest, TimingLineShowsTheTrueElapsedTime) {
  // In the midnight row the start is second 86398 and the run ends 3 seconds later, at second 1 of
  // the next day. End minus start would be -86397, so TimingLine is given the elapsed time
  // separately.
  const TimingCase cases[] = {
      {0, 0, "Time slipped away... Started at 00:00:00. Ended after 00:00:00"},
      {13 * 3600 + 5 * 60 + 9, 71, "Time slipped away... Started at 13:05:09. Ended after 00:01:11"},
      // A run across midnight: the elapsed time, not end minus start of day.
      {23 * 3600 + 59 * 60 + 58, 3, "Time slipped away... Started at 23:59:58. Ended after 00:00:03"},
      // Runs longer than a day keep counting hours.
      {3600, 26 * 3600 + 1, "Time slipped away... Started at 01:00:00. Ended after 26:00:01"},
  };
  for (const TimingCase& c : cases) {
    EXPECT_EQ(TimingLine(c.start_second_of_day, c.elapsed_seconds), c.line)
        << "start " << c.start_second_of_day << ", elapsed " << c.elapsed_seconds;
  }
}

}  // namespace
}  // namespace quorvel
