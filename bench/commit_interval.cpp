// commit_interval: what the writer's commit interval costs and gives, on
// one folder: each interval fills a new index database from the folder
// with the run's own reading (ReadDocuments, as an unattended run reads
// after its collection), and a reader on a connection of its own looks at
// the committed documents every millisecond meanwhile.
//
//   commit_interval [--repeat N] [--ext LIST] DIR MS...
//
// For each interval (milliseconds; 0 commits every document on its own),
// in turns, --repeat times (default 3), prints one line:
//   interval_ms=I seconds=S commits=C longest_unseen_ms=L documents=D
// seconds: the reading, the word indexes' build at its end included;
// commits: how many distinct committed states the reader saw until that
// build; longest unseen: the longest time meanwhile that the reader saw no
// new document. Each run writes below the temporary folder ($TMPDIR)
// and removes its files.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/index_schema.h"
#include "indexer/core/document_collection.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/modQuorvel.h"
#include "platform/database.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  double seconds = 0;
  long commits = 0;
  double longest_unseen_ms = 0;
  std::size_t documents = 0;
};

long CommittedDocuments(platform::Database& reader) {
  std::unique_ptr<platform::Recordset> rows;
  if (!reader.OpenRecordset("SELECT Count(*) FROM inhoud", platform::RecordsetType::kSnapshot, {},
                            &rows)
           .ok() ||
      rows->AtEnd()) {
    return -1;
  }
  return std::stol(platform::ValueText(rows->Field(0)));
}

bool RunOnce(const std::string& root, const std::vector<std::string>& run_list,
             const modQuorvel& settings, std::chrono::milliseconds interval, Outcome* outcome) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "commit-interval-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  const std::filesystem::path folder(pattern);
  const std::string file = (folder / "Quorvel.mdb").string();
  bool ok = CreateIndexDatabase(file).ok();
  std::unique_ptr<platform::Database> database, reader;
  ok = ok && platform::Database::Open(file, &database).ok() &&
       platform::Database::Open(file, &reader).ok();
  if (ok) {
    std::atomic<bool> reading{true};
    long commits = 0;
    Clock::duration longest{};
    std::thread watch([&] {
      long seen = 0;
      Clock::time_point since = Clock::now();
      while (reading.load()) {
        const long now = CommittedDocuments(*reader);
        const Clock::time_point at = Clock::now();
        if (now > seen) {
          ++commits;
          seen = now;
          since = at;
        } else {
          longest = std::max(longest, at - since);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    IndexWriter writer(database.get());
    writer.SetCommitInterval(interval);
    std::vector<LinkRecord> links;
    const Clock::time_point start = Clock::now();
    ReadingOptions options;
    // The word indexes' build at the end stores no documents.
    options.run_finish = [&](const std::function<void()>& finish) {
      reading = false;
      finish();
    };
    const ReadSummary summary =
        ReadDocuments(root, run_list, settings, writer, {}, &links, options);
    outcome->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reading = false;
    watch.join();
    outcome->commits = commits;
    outcome->longest_unseen_ms = std::chrono::duration<double, std::milli>(longest).count();
    outcome->documents = summary.read;
    ok = summary.store_failure.ok();
  }
  reader.reset();
  database.reset();
  std::filesystem::remove_all(folder);
  return ok;
}

int Main(int argc, char** argv) {
  int repeat = 3;
  std::string ext = "htm,html,txt";
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else if (arg == "--ext" && i + 1 < argc) {
      ext = argv[++i];
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.size() < 2) {
    std::fprintf(stderr, "usage: commit_interval [--repeat N] [--ext LIST] DIR MS...\n");
    return 2;
  }
  const std::string root = rest[0];
  modQuorvel settings;
  settings.goahead = ext;
  settings.ParseExtensionList();
  settings.http = "http://own.example/";
  const std::vector<std::string> run_list = CollectDocuments(root, -1).files;
  for (int round = 0; round < repeat; ++round) {
    for (std::size_t i = 1; i < rest.size(); ++i) {
      const std::chrono::milliseconds interval(std::atol(rest[i].c_str()));
      Outcome outcome;
      if (!RunOnce(root, run_list, settings, interval, &outcome)) {
        std::fprintf(stderr, "interval %s ms: the run failed\n", rest[i].c_str());
        return 1;
      }
      std::printf("interval_ms=%lld seconds=%.3f commits=%ld longest_unseen_ms=%.0f documents=%zu\n",
                  static_cast<long long>(interval.count()), outcome.seconds, outcome.commits,
                  outcome.longest_unseen_ms, outcome.documents);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) { return quorvel::bench::Main(argc, argv); }
