// Test-only: the real program killed with SIGKILL at random points of many
// runs (each aimed at a phase by what the run has committed, not by the
// clock), on a store of the caller's choice, and what the kills must leave:
// after every kill the store opens and holds only whole documents, and the
// next run completes the index to exactly what a run that was never
// interrupted leaves.
//
// QUORVEL_CRASH_RUNS sets the number of interrupted runs (default 24, in
// trials of four on stores of their own, run side by side);
// QUORVEL_CRASH_SEED repeats the kill points of an earlier run.
#ifndef QUORVEL_TESTS_FAULT_CRASH_KILLS_H_
#define QUORVEL_TESTS_FAULT_CRASH_KILLS_H_

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {

using Clock = std::chrono::steady_clock;

inline constexpr int kRunsPerTrial = 4;

inline int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The reference: one uninterrupted run, and how long its reading took (for
// the report only: no kill is timed by it).
struct Reference {
  IndexContent content;
  double reading_seconds = 0;
};

// The uninterrupted run of `site` in a new run folder `root` whose database
// option is `database` ("" for the folder's own index file).
Reference RunReference(const std::filesystem::path& root, const std::filesystem::path& site,
                       const std::string& database = {});

// Waits until the run has committed at least `target` documents, has ended,
// or two minutes have passed.
void WaitForDocuments(const RunFolder& folder, QuorvelProcess* process, long target);

// The database option of the run folder named `name` (a word of letters,
// digits and _): "" for the folder's own index file, or the address of a
// store of its own on a server.
using DatabaseFor = std::function<std::string(const std::string& name)>;

// The kill trials on a site of 1,200 documents, with the stores
// `database_for` gives; every fault is a test failure, and so is a run of
// trials that never caught a run while it read.
void ExpectKilledRunsKeepWholeDocuments(const DatabaseFor& database_for);

// Kills while documents are committed several at a time, with a reader
// watching the run: it must only ever see whole documents, and no
// document it saw may be missing after the kill; the next run completes
// the index.
void ExpectReadersSeeWholeDocuments(const DatabaseFor& database_for);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_FAULT_CRASH_KILLS_H_
