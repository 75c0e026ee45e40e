// The texts the main window shows during and after a run.
#ifndef QUORVEL_INDEXER_CORE_RUN_TEXTS_H_
#define QUORVEL_INDEXER_CORE_RUN_TEXTS_H_

#include <string>

namespace quorvel {

// A count as the labels show it: a blank (the sign place of a non-negative
// number) and the decimal digits: 25 -> " 25", -3 -> "-3".
std::string SignedCount(long long count);

// "Total: 25" for 25 files.
std::string TotalText(long long files);
// "Reading Files  3 -  10" while entry 3 of 10 is handled (position from 1).
std::string ReadingFilesText(long long position, long long count);
// Shown on the counter while the word index of a run into an empty index
// is built, after the last document and before the number of words.
inline constexpr char kBuildingWordIndexText[] = "Building the word index...";
// "number of words:  120" (two blanks before the digits).
std::string NumberOfWordsText(long long rows);

// What a run says when its root folder does not exist: it names the folder.
std::string MissingRunRootText(const std::string& folder);

// "hh:mm:ss" of a number of seconds; hours go past 23 for long spans.
std::string FormatHhMmSs(long long seconds);

// "Time slipped away... Started at 23:59:58. Ended after 00:00:03".
// `start_second_of_day` is the run's start as seconds since midnight
// (0-86399); `elapsed_seconds` is measured between the two instants, so a
// run across midnight shows its true length.
std::string TimingLine(int start_second_of_day, long long elapsed_seconds);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_RUN_TEXTS_H_
