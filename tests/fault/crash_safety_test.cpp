// Crash safety of the indexing run: the real program is killed with SIGKILL
// at random points of many runs (each aimed at a phase by what the run has
// committed, not by the clock), and after every kill the index database
// must open and hold only whole documents; the next run must then complete
// the index to exactly what a run that was never interrupted leaves.
//
// QUORVEL_CRASH_RUNS sets the number of interrupted runs (default 24, in
// trials of four on index files of their own, run side by side);
// QUORVEL_CRASH_SEED repeats the kill points of an earlier run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/temp_folder.h"
#include "tests/fault/crash_kills.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {
namespace {

TEST(CrashSafetyTest, KilledRunsKeepWholeDocumentsAndTheNextRunCompletesTheIndex) {
  ExpectKilledRunsKeepWholeDocuments([](const std::string&) { return std::string(); });
}

TEST(CrashSafetyTest, ReadersSeeWholeDocumentsAndAKillLosesNoneTheySaw) {
  ExpectReadersSeeWholeDocuments([](const std::string&) { return std::string(); });
}

// ---------------------------------------------------------------------------
namespace fs = std::filesystem;

// Kills while a run replaces what a changed site no longer holds: a rebuild
// (table -1) must leave the whole index as it was or, once committed, the
// whole new one; a run that reads changed documents again must leave each
// document as it was or as it is now, never half replaced.

// True while a running program holds the bulk load's lock of the file (a
// lock file a killed run left behind is held by no one).
bool BulkLoadAtWork(const std::string& database_file) {
  const int fd = ::open((database_file + "-bulk").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A tenth of the site's pages go, a tenth change (half of them keeping
// their size, so only their time tells), and `added` new pages come, spread
// over its folders.
void ChangeSite(const fs::path& site, int added) {
  std::vector<fs::path> documents;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.is_regular_file()) documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (i % 10 == 0) {
      fs::remove(documents[i]);
    } else if (i % 10 == 5) {
      std::string text = FileText(documents[i]);
      std::replace(text.begin(), text.end(), 'a', 'u');
      if (i % 20 != 5) text += "grown lately\n";
      std::ofstream(documents[i], std::ios::binary | std::ios::trunc) << text;
    }
  }
  for (int i = 0; i < added; ++i) {
    const fs::path folder = i % 4 == 0 ? site : site / ("sub" + std::to_string(i % 3));
    fs::create_directories(folder);
    std::ofstream(folder / ("fresh" + std::to_string(i) + ".htm"), std::ios::binary)
        << "a fresh page number " << i << " with words\n";
  }
}

// `from`'s database folder copied into a new run folder at `root`, its
// options naming `site` and `extra`.
RunFolder CopiedFolder(const RunFolder& from, const fs::path& root, const fs::path& site,
                       const std::vector<std::pair<std::string, std::string>>& extra) {
  RunFolder folder(root);
  for (const auto& entry : fs::directory_iterator(from.db())) {
    fs::copy_file(entry.path(), folder.db() / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
  folder.WriteOptions(site, extra);
  return folder;
}

// RunToTheEnd, also measuring in *rebuilding_seconds how long the bulk load
// of the run was seen at work.
bool RunTimingTheLoad(const RunFolder& folder, const std::string& name, std::string* log,
                      double* rebuilding_seconds) {
  QuorvelProcess process;
  std::string error;
  if (!process.Start(folder, folder.root() / (name + ".log"), &error)) {
    *log = error;
    return false;
  }
  std::optional<Clock::time_point> first, last;
  int status = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(300);
  while (!process.HasExited(&status) && Clock::now() < deadline) {
    if (BulkLoadAtWork(folder.DatabaseFile())) {
      if (!first) first = Clock::now();
      last = Clock::now();
    }
    Sleep(0.002);
  }
  if (rebuilding_seconds != nullptr) *rebuilding_seconds = first ? Seconds(*last - *first) : 0;
  *log = FileText(folder.root() / (name + ".log"));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ReplaceTrial {
  int during = 0;      // killed while the rebuild or the changed documents were at work
  int other = 0;       // killed elsewhere, or not at all
  int lost_data = 0;
  std::vector<std::string> faults;
};

// Kills of one trial: a rebuild is killed at a random point of the time its
// bulk load is at work (measured in the reference), a run that reads the
// changed documents once it has stored a number of the new pages drawn
// from those it still has to store.
ReplaceTrial RunReplaceTrial(const RunFolder& folder, bool rebuild, const IndexContent& before,
                             const IndexContent& after, double rebuilding_seconds,
                             std::uint32_t seed) {
  ReplaceTrial result;
  std::mt19937 random(seed);
  const auto uniform = [&random](double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(random);
  };
  for (int run = 0; run < kRunsPerTrial; ++run) {
    // The new pages not stored yet: the count of inhoud grows by them.
    IndexContent now;
    (void)ReadIndexContent(folder.DatabaseFile(), &now);
    long added = 0;
    for (const auto& [bestand, size] : after.sizes) added += now.sizes.count(bestand) == 0;
    QuorvelProcess process;
    std::string error;
    const std::string log = "kill-" + std::to_string(run) + ".log";
    if (!process.Start(folder, folder.root() / log, &error)) {
      result.faults.push_back(error);
      continue;
    }
    bool during = false;
    int status = 0;
    if (rebuild) {
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
      while (!BulkLoadAtWork(folder.DatabaseFile()) && !process.HasExited(&status) &&
             Clock::now() < deadline) {
        Sleep(0.001);
      }
      // Half of them in its first third, where most of the reading is.
      Sleep(uniform(0, rebuilding_seconds * (run % 2 == 0 ? 0.33 : 1.2)));
      during = BulkLoadAtWork(folder.DatabaseFile());
    } else if (added > 1) {
      const long stored = static_cast<long>(now.sizes.size());
      const long target = stored + std::uniform_int_distribution<long>(1, added - 1)(random);
      WaitForDocuments(folder, &process, target);
      Sleep(uniform(0, 0.003));
      during = DocumentCount(folder.DatabaseFile()).value_or(0) < stored + added;
    } else {
      Sleep(uniform(0, 11.0));  // the documents are in: anywhere in the run
    }
    if (!process.Kill()) during = false;
    ++(during ? result.during : result.other);
    IndexContent content;
    const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &content);
    std::vector<std::string> faults;
    if (!read.ok()) {
      faults.push_back("the database does not open: " + read.description());
    } else if (rebuild) {
      // One change: the whole of the one or the whole of the other.
      if (!IndexFaults(content, before, true).empty() && !IndexFaults(content, after, true).empty()) {
        faults = IndexFaults(content, before, true);
        faults.insert(faults.begin(), "neither the whole index before nor the whole one after:");
      }
    } else {
      faults = MixedIndexFaults(content, before, after);
    }
    for (std::string& fault : RegistryFaults(folder)) faults.push_back(std::move(fault));
    if (!faults.empty()) ++result.lost_data;
    for (std::string& fault : faults) {
      result.faults.push_back((rebuild ? "rebuild" : "replacing") + std::string(", after kill ") +
                              std::to_string(run) + ": " + fault);
    }
  }
  // The next run, left alone, ends with what the site holds now.
  std::string log;
  if (!RunToTheEnd(folder, "complete", &log)) {
    result.faults.push_back("the completing run failed: " + log);
  }
  IndexContent content;
  std::vector<std::string> faults;
  const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &content);
  if (!read.ok()) {
    faults.push_back("the database does not open: " + read.description());
  } else {
    faults = IndexFaults(content, after, /*complete=*/true);
  }
  if (!faults.empty()) ++result.lost_data;
  for (std::string& fault : faults) result.faults.push_back("after completing: " + fault);
  return result;
}

TEST(CrashSafetyTest, KilledRebuildsAndReplacementsLeaveWholeIndexesAndWholeDocuments) {
  const int runs = std::max(1, EnvironmentNumber("QUORVEL_CRASH_RUNS", 16));
  const int trials = std::max(2, (runs + kRunsPerTrial - 1) / kRunsPerTrial);
  const std::uint32_t seed = static_cast<std::uint32_t>(
      EnvironmentNumber("QUORVEL_CRASH_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
  RecordProperty("seed", std::to_string(seed));
  std::printf("kill points from QUORVEL_CRASH_SEED=%u\n", seed);

  TempFolder root("replace");
  const fs::path site = root.path() / "site";
  GenerateSite(site, 11, 400, 60);
  const Reference earlier = RunReference(root.path() / "earlier", site);
  ASSERT_GT(earlier.content.sizes.size(), 300u);
  RunFolder earlier_folder(root.path() / "earlier");
  ChangeSite(site, 60);

  // What the changed site gives: rebuilt, and read anew where it changed.
  std::string log;
  double rebuilding_seconds = 0;
  const RunFolder rebuilt =
      CopiedFolder(earlier_folder, root.path() / "rebuilt", site, {{"table", "-1"}});
  ASSERT_TRUE(RunTimingTheLoad(rebuilt, "run", &log, &rebuilding_seconds)) << log;
  IndexContent later;
  ASSERT_TRUE(ReadIndexContent(rebuilt.DatabaseFile(), &later).ok());
  const RunFolder updated = CopiedFolder(earlier_folder, root.path() / "updated", site, {});
  ASSERT_TRUE(RunToTheEnd(updated, "run", &log)) << log;
  IndexContent updated_content;
  ASSERT_TRUE(ReadIndexContent(updated.DatabaseFile(), &updated_content).ok());
  // A run that reads only what changed forgets what the site no longer
  // holds: it leaves what a rebuild leaves.
  EXPECT_THAT(IndexFaults(updated_content, later, true), ::testing::IsEmpty());
  EXPECT_THAT(IndexFaults(later, updated_content, true), ::testing::IsEmpty());
  ASSERT_GT(rebuilding_seconds, 0) << "the reference rebuild was never seen at work";
  std::printf("changed site: %zu documents before, %zu after; the rebuild's load took %.2f s\n",
              earlier.content.sizes.size(), later.sizes.size(), rebuilding_seconds);

  std::vector<ReplaceTrial> results(static_cast<std::size_t>(trials));
  std::vector<std::thread> threads;
  for (int trial = 0; trial < trials; ++trial) {
    threads.emplace_back([&, trial] {
      const bool rebuild = trial % 2 == 0;
      const RunFolder folder =
          CopiedFolder(earlier_folder, root.path() / ("trial-" + std::to_string(trial)), site,
                       rebuild ? std::vector<std::pair<std::string, std::string>>{{"table", "-1"}}
                               : std::vector<std::pair<std::string, std::string>>{});
      results[static_cast<std::size_t>(trial)] =
          RunReplaceTrial(folder, rebuild, earlier.content, later, rebuilding_seconds,
                          seed + static_cast<std::uint32_t>(trial) * 7919u);
    });
  }
  for (std::thread& thread : threads) thread.join();
  int during = 0, other = 0, lost = 0;
  for (const ReplaceTrial& result : results) {
    during += result.during;
    other += result.other;
    lost += result.lost_data;
    for (const std::string& fault : result.faults) ADD_FAILURE() << fault;
  }
  std::printf("replacing: %d runs killed, %d while the rebuild or the changed documents were at "
              "work, %d elsewhere; %d with lost or partial data\n",
              during + other, during, other, lost);
  RecordProperty("during", std::to_string(during));
  EXPECT_EQ(lost, 0);
  EXPECT_GE(during, trials * kRunsPerTrial / 4);
}

}  // namespace
}  // namespace quorvel::testing
