/*
 * Builds the label and timing texts by concatenation; counts go through SignedCount and times
 * through FormatHhMmSs, so a change to either shows in every text that uses it.
 */
#include "indexer/core/run_texts.h"

#include <cstdio>

namespace quorvel {

std::string SignedCount(long long count) {
  std::string text = std::to_string(count);
  // Built in place: `" " + std::to_string(count)` draws a false -Wrestrict
  // from g++ 12.
  if (count >= 0) text.insert(text.begin(), ' ');
  return text;
}

std::string TotalText(long long files) { return "Total:" + SignedCount(files); }

std::string ReadingFilesText(long long position, long long count) {
  return "Reading Files " + SignedCount(position) + " - " + SignedCount(count);
}

std::string NumberOfWordsText(long long rows) { return "number of words: " + SignedCount(rows); }

std::string FormatHhMmSs(long long seconds) {
  // A negative span shows as 00:00:00.
  if (seconds < 0) seconds = 0;
  char text[32];
  // Only the minutes and seconds wrap at 60: 71 gives 00:01:11 and 93601 gives 26:00:01. Even the
  // largest long long needs 22 characters, so the buffer suffices.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string TimingLine(int start_second_of_day, long long elapsed_seconds) {
  return "Time slipped away... Started at " + FormatHhMmSs(start_second_of_day) +
         ". Ended after " + FormatHhMmSs(elapsed_seconds);
}

std::string MissingRunRootText(const std::string& folder) {
  return "The folder " + folder + " does not exist: there is nothing to read.";
}

}  // namespace quorvel
