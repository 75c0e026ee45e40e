#include "tests/fault/crash_kills.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure_numbers.h"
#include "platform/store_factory.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::testing {
namespace {

// Where a kill landed.
enum class KillPoint { kStartUp, kIndexing, kAfterIndexing, kNotKilled };

struct TrialResult {
  int start_up = 0;       // killed before this run had stored a document
  int indexing = 0;       // killed while documents remained to be read
  int after = 0;          // killed once every document was in (closing pause)
  int not_killed = 0;     // ended by itself before the kill came
  int lost_data = 0;      // runs after which the index was not sound
  std::vector<std::string> faults;
};

}  // namespace

Reference RunReference(const std::filesystem::path& root, const std::filesystem::path& site,
                       const std::string& database) {
  Reference reference;
  RunFolder folder(root, database);
  folder.WriteOptions(site);
  QuorvelProcess process;
  std::string error;
  EXPECT_TRUE(process.Start(folder, root / "run.log", &error)) << error;
  std::optional<Clock::time_point> first;
  Clock::time_point last = Clock::now();
  long seen = 0;
  int status = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(300);
  while (!process.HasExited(&status)) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the reference run did not end";
      process.Kill();
      return reference;
    }
    if (const std::optional<long> count = DocumentCount(folder.DatabaseFile()); count && *count > seen) {
      if (!first) first = Clock::now();
      seen = *count;
      last = Clock::now();
    }
    Sleep(0.05);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FileText(root / "run.log");
  const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &reference.content);
  EXPECT_TRUE(read.ok()) << read.description();
  reference.reading_seconds = first ? Seconds(last - *first) : 0;
  return reference;
}

namespace {

// The committed documents of one database, read through a connection that
// stays open, so that it can be asked every millisecond.
class DocumentWatch {
 public:
  explicit DocumentWatch(std::string database_file) : database_file_(std::move(database_file)) {}

  // The rows of inhoud now, or std::nullopt while the store cannot be
  // opened (not made yet, or still being made).
  std::optional<long> Count() {
    if (!database_ && !platform::OpenIndexStore(database_file_, &database_).ok()) {
      database_.reset();
      return std::nullopt;
    }
    std::unique_ptr<platform::Recordset> rows;
    if (!database_
             ->OpenRecordset("SELECT Count(*) FROM inhoud", platform::RecordsetType::kSnapshot,
                             {}, &rows)
             .ok() ||
        rows->AtEnd()) {
      return std::nullopt;
    }
    return std::stol(platform::ValueText(rows->Field(0)));
  }

 private:
  std::string database_file_;
  std::unique_ptr<platform::IndexStore> database_;
};

}  // namespace

// Waits until the run has committed at least `target` documents, has ended,
// or two minutes have passed.
void WaitForDocuments(const RunFolder& folder, QuorvelProcess* process, long target) {
  DocumentWatch watch(folder.DatabaseFile());
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (watch.Count().value_or(0) < target && Clock::now() < deadline &&
         !process->HasExited(&status)) {
    Sleep(0.001);
  }
}

namespace {

// One kill: the program is started on `folder` and killed at a random point
// of the phase `last` chooses. The kills are aimed by what the run has
// committed, never by how long its phases took elsewhere, so they land where
// they are meant to on a fast machine and a loaded one alike.
KillPoint InterruptedRun(const RunFolder& folder, long total, bool last, int number,
                         std::mt19937* random, std::vector<std::string>* faults) {
  const long before = DocumentCount(folder.DatabaseFile()).value_or(0);
  QuorvelProcess process;
  std::string error;
  if (!process.Start(folder, folder.root() / ("run-" + std::to_string(number) + ".log"), &error)) {
    faults->push_back(error);
    return KillPoint::kNotKilled;
  }
  const auto uniform = [random](double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(*random);
  };
  if (before >= total) {
    // Nothing left to read: anywhere in the pass over unchanged documents
    // and the closing pause.
    Sleep(uniform(0, 11.0));
  } else if (last) {
    // The end of a run: once every document is in, while the word index is
    // built (half of these kills fall in its first tenth of a second), the
    // rows are counted, the options are written back or the window waits.
    WaitForDocuments(folder, &process, total);
    Sleep(std::uniform_int_distribution<int>(0, 1)(*random) == 0 ? uniform(0, 0.1)
                                                                  : uniform(0, 6.0));
  } else if (std::uniform_int_distribution<int>(0, 4)(*random) == 0) {
    // One in five: anywhere in the first six seconds (start-up, the creation
    // of the database, the pause before the run, the collection).
    Sleep(uniform(0, 6.0));
  } else {
    // The others: while documents are read, once the run has committed a
    // number of documents drawn from those it still has to store, at any
    // point of the document it is at then.
    const long target = std::uniform_int_distribution<long>(before + 1, total - 1)(*random);
    WaitForDocuments(folder, &process, target);
    Sleep(uniform(0, 0.003));
  }
  if (!process.Kill()) return KillPoint::kNotKilled;
  // What the kill left is what counts: the run may have gone on between the
  // last look and the kill.
  const long stored = DocumentCount(folder.DatabaseFile()).value_or(0);
  if (stored <= before) return KillPoint::kStartUp;
  return stored < total ? KillPoint::kIndexing : KillPoint::kAfterIndexing;
}

// The faults of the index and the registry after a run in `folder`.
std::vector<std::string> Faults(const RunFolder& folder, const Reference& reference, bool complete) {
  std::vector<std::string> faults;
  IndexContent content;
  const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &content);
  if (!complete && read.number() == platform::kCouldNotFindFile) {
    // Killed before the database was made: nothing to check but the options.
  } else if (!read.ok()) {
    faults.push_back("the database does not open: " + read.description());
  } else {
    faults = IndexFaults(content, reference.content, complete);
  }
  for (std::string& fault : RegistryFaults(folder)) faults.push_back(std::move(fault));
  return faults;
}

TrialResult RunTrial(const std::filesystem::path& root, const std::filesystem::path& site,
                     const Reference& reference, std::uint32_t seed, const std::string& database) {
  TrialResult result;
  std::mt19937 random(seed);
  RunFolder folder(root, database);
  folder.WriteOptions(site);
  for (int run = 0; run < kRunsPerTrial; ++run) {
    const long total = static_cast<long>(reference.content.sizes.size());
    switch (InterruptedRun(folder, total, run + 1 == kRunsPerTrial, run, &random, &result.faults)) {
      case KillPoint::kStartUp: ++result.start_up; break;
      case KillPoint::kIndexing: ++result.indexing; break;
      case KillPoint::kAfterIndexing: ++result.after; break;
      case KillPoint::kNotKilled: ++result.not_killed; break;
    }
    std::vector<std::string> faults = Faults(folder, reference, /*complete=*/false);
    if (!faults.empty()) {
      ++result.lost_data;
      for (std::string& fault : faults) {
        result.faults.push_back("after kill " + std::to_string(run) + ": " + fault);
      }
    }
  }
  // The next run, left alone, completes the index.
  QuorvelProcess process;
  std::string error;
  int status = 0;
  if (!process.Start(folder, root / "complete.log", &error)) {
    result.faults.push_back(error);
  } else if (!process.WaitForExit(300, &status)) {
    result.faults.push_back("the completing run did not end within 300 s");
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.faults.push_back("the completing run failed: " + FileText(root / "complete.log"));
  }
  std::vector<std::string> faults = Faults(folder, reference, /*complete=*/true);
  if (!faults.empty()) ++result.lost_data;
  for (std::string& fault : faults) result.faults.push_back("after completing: " + fault);
  return result;
}

// The results of `run` for each of `trials` trials, run side by side; trial
// i runs with the database option database_for(name + "_" + i), which is
// asked for before any trial starts.
template <typename Result>
std::vector<Result> SideBySide(int trials, const std::string& name, const DatabaseFor& database_for,
                               const std::function<Result(int, const std::string&)>& run) {
  std::vector<std::string> databases;
  for (int trial = 0; trial < trials; ++trial) {
    databases.push_back(database_for(name + "_" + std::to_string(trial)));
  }
  std::vector<Result> results(static_cast<std::size_t>(trials));
  std::vector<std::thread> threads;
  for (int trial = 0; trial < trials; ++trial) {
    threads.emplace_back([&, trial] {
      const auto index = static_cast<std::size_t>(trial);
      results[index] = run(trial, databases[index]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace

void ExpectKilledRunsKeepWholeDocuments(const DatabaseFor& database_for) {
  const int runs = std::max(1, EnvironmentNumber("QUORVEL_CRASH_RUNS", 24));
  const int trials = (runs + kRunsPerTrial - 1) / kRunsPerTrial;
  const std::uint32_t seed = static_cast<std::uint32_t>(
      EnvironmentNumber("QUORVEL_CRASH_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  std::printf("kill points from QUORVEL_CRASH_SEED=%u\n", seed);

  TempFolder root("crash");
  // 1,200 documents, a few hundred pairs each: a reading long enough that
  // a run commits it in many batches, so that kills land at many different
  // points of it.
  const std::filesystem::path site = root.path() / "site";
  GenerateSite(site, 7, 1200, 40);
  const Reference reference = RunReference(root.path() / "reference", site, database_for("reference"));
  ASSERT_GT(reference.content.sizes.size(), 900u);
  std::printf("reference: %zu documents, %zu pairs, read in %.1f s\n",
              reference.content.sizes.size(), reference.content.pairs.size(),
              reference.reading_seconds);

  const std::vector<TrialResult> results = SideBySide<TrialResult>(
      trials, "trial", database_for, [&](int trial, const std::string& database) {
        return RunTrial(root.path() / ("trial-" + std::to_string(trial)), site, reference,
                        seed + static_cast<std::uint32_t>(trial) * 7919u, database);
      });

  TrialResult total;
  for (const TrialResult& result : results) {
    total.start_up += result.start_up;
    total.indexing += result.indexing;
    total.after += result.after;
    total.not_killed += result.not_killed;
    total.lost_data += result.lost_data;
    for (const std::string& fault : result.faults) ADD_FAILURE() << fault;
  }
  const int interrupted = total.start_up + total.indexing + total.after;
  std::printf("crash safety: %d runs, %d interrupted (%d before storing, %d while reading, "
              "%d after reading), %d ended before the kill; %d with lost or partial data\n",
              trials * kRunsPerTrial, interrupted, total.start_up, total.indexing, total.after,
              total.not_killed, total.lost_data);
  ::testing::Test::RecordProperty("interrupted", std::to_string(interrupted));
  ::testing::Test::RecordProperty("lost_data", std::to_string(total.lost_data));
  EXPECT_EQ(total.lost_data, 0);
  // A test that never caught a run at its work would prove nothing. Four
  // runs in five of the first three of every trial are aimed at the
  // reading; one in four is asked for, so a test run on a busy machine
  // still passes.
  EXPECT_GE(total.indexing, trials * kRunsPerTrial / 4);
}

// ---------------------------------------------------------------------------
namespace {

namespace fs = std::filesystem;
// Kills while documents are committed several at a time: a reader watching
// the run must only ever see whole documents, and no document it saw may be
// missing after the kill.

// What a reader saw at one moment: the documents recorded in inhoud and the
// rows of index, in one statement (so from one committed state).
struct Sight {
  std::set<std::string> documents;
  long pair_rows = 0;
};

class CommitWatch {
 public:
  explicit CommitWatch(std::string database_file) : database_file_(std::move(database_file)) {}

  std::optional<Sight> Look() {
    if (!database_ && !platform::OpenIndexStore(database_file_, &database_).ok()) {
      database_.reset();
      return std::nullopt;
    }
    std::unique_ptr<platform::Recordset> rows;
    platform::Status status = database_->OpenRecordset(
        "SELECT bestand, -1 FROM inhoud UNION ALL SELECT '', Count(*) FROM index",
        platform::RecordsetType::kSnapshot, {}, &rows);
    Sight sight;
    while (status.ok() && !rows->AtEnd()) {
      const long count = std::stol(platform::ValueText(rows->Field(1)));
      if (count < 0) {
        sight.documents.insert(platform::ValueText(rows->Field(0)));
      } else {
        sight.pair_rows = count;
      }
      status = rows->MoveNext();
    }
    if (!status.ok()) return std::nullopt;
    return sight;
  }

 private:
  std::string database_file_;
  std::unique_ptr<platform::IndexStore> database_;
};

struct WatchedTrial {
  int killed_while_reading = 0;
  int sights = 0;                // looks that saw a new committed state
  std::size_t largest_step = 0;  // most new documents from one look to the next
  int lost_data = 0;
  std::vector<std::string> faults;
};

// Kills of one trial, each once the run has committed a number of the
// documents still to be stored; after each, every document the watch saw
// must be there as the reference has it.
WatchedTrial RunWatchedTrial(const fs::path& root, const fs::path& site,
                             const Reference& reference, std::uint32_t seed,
                             const std::string& database) {
  WatchedTrial result;
  std::mt19937 random(seed);
  std::map<std::string, long> pairs_of;
  for (const auto& [bestand, woord] : reference.content.pairs) ++pairs_of[bestand];
  const long total = static_cast<long>(reference.content.sizes.size());
  RunFolder folder(root, database);
  folder.WriteOptions(site);
  for (int run = 0; run < kRunsPerTrial; ++run) {
    const long before = DocumentCount(folder.DatabaseFile()).value_or(0);
    if (before + 1 >= total) break;
    // In the first half of what is left: a look at the whole index takes a
    // while on a loaded machine, and the kill must still find work left.
    const long target =
        std::uniform_int_distribution<long>(before + 1, before + std::max(1L, (total - before) / 2))(random);
    QuorvelProcess process;
    std::string error;
    if (!process.Start(folder, root / ("watched-" + std::to_string(run) + ".log"), &error)) {
      result.faults.push_back(error);
      continue;
    }
    CommitWatch watch(folder.DatabaseFile());
    Sight seen;
    bool looked = false;
    int status = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    std::vector<std::string> faults;
    while (static_cast<long>(seen.documents.size()) < target && Clock::now() < deadline &&
           !process.HasExited(&status)) {
      const std::optional<Sight> sight = watch.Look();
      if (!sight) {
        Sleep(0.001);  // the file is not made yet
        continue;
      }
      long whole = 0;
      for (const std::string& document : sight->documents) {
        whole += pairs_of.count(document) ? pairs_of[document] : 0;
      }
      if (whole != sight->pair_rows) {
        faults.push_back("a reader saw " + std::to_string(sight->documents.size()) +
                         " documents with " + std::to_string(sight->pair_rows) +
                         " pairs; whole they hold " + std::to_string(whole));
      }
      // The first look finds what the runs before committed.
      if (looked && sight->documents.size() > seen.documents.size()) {
        ++result.sights;
        result.largest_step =
            std::max(result.largest_step, sight->documents.size() - seen.documents.size());
      }
      seen = *sight;
      looked = true;
    }
    Sleep(std::uniform_real_distribution<double>(0, 0.003)(random));
    if (process.Kill() && static_cast<long>(seen.documents.size()) < total) {
      ++result.killed_while_reading;
    }
    IndexContent content;
    const platform::Status read = ReadIndexContent(folder.DatabaseFile(), &content);
    if (!read.ok()) {
      faults.push_back("the database does not open: " + read.description());
    } else {
      for (const std::string& document : seen.documents) {
        if (content.sizes.count(document) == 0) {
          faults.push_back("a reader saw " + document + ", which the kill took away");
        }
      }
      for (std::string& fault : IndexFaults(content, reference.content, false)) {
        faults.push_back(std::move(fault));
      }
    }
    if (!faults.empty()) ++result.lost_data;
    for (std::string& fault : faults) {
      result.faults.push_back("after kill " + std::to_string(run) + ": " + fault);
    }
  }
  std::string log;
  if (!RunToTheEnd(folder, "complete", &log)) result.faults.push_back("the completing run failed: " + log);
  IndexContent content;
  if (!ReadIndexContent(folder.DatabaseFile(), &content).ok()) {
    result.faults.push_back("after completing: the database does not open");
  } else {
    for (std::string& fault : IndexFaults(content, reference.content, true)) {
      result.faults.push_back("after completing: " + fault);
    }
  }
  return result;
}

}  // namespace

void ExpectReadersSeeWholeDocuments(const DatabaseFor& database_for) {
  const int runs = std::max(1, EnvironmentNumber("QUORVEL_CRASH_RUNS", 8));
  const int trials = (runs + kRunsPerTrial - 1) / kRunsPerTrial;
  const std::uint32_t seed = static_cast<std::uint32_t>(
      EnvironmentNumber("QUORVEL_CRASH_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  std::printf("kill points from QUORVEL_CRASH_SEED=%u\n", seed);

  TempFolder root("watched");
  const fs::path site = root.path() / "site";
  GenerateSite(site, 13, 1200, 60);
  const Reference reference = RunReference(root.path() / "reference", site, database_for("reference"));
  ASSERT_GT(reference.content.sizes.size(), 900u);

  const std::vector<WatchedTrial> results = SideBySide<WatchedTrial>(
      trials, "watched", database_for, [&](int trial, const std::string& database) {
        return RunWatchedTrial(root.path() / ("trial-" + std::to_string(trial)), site, reference,
                               seed + static_cast<std::uint32_t>(trial) * 7919u, database);
      });
  int killed = 0, sights = 0, lost = 0;
  std::size_t largest_step = 0;
  for (const WatchedTrial& result : results) {
    killed += result.killed_while_reading;
    sights += result.sights;
    lost += result.lost_data;
    largest_step = std::max(largest_step, result.largest_step);
    for (const std::string& fault : result.faults) ADD_FAILURE() << fault;
  }
  std::printf("watched: %d runs killed while reading; %d committed states seen, at most %zu "
              "new documents from one look to the next; %d with lost or partial data\n",
              killed, sights, largest_step, lost);
  EXPECT_EQ(lost, 0);
  // A test that never caught a run at its work would prove nothing.
  EXPECT_GE(killed, 1);
}

}  // namespace quorvel::testing
