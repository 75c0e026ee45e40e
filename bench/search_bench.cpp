// Times the search crosstab on a large index: the query the searches build
// (MaakSQLString's criteria in the crosstab query), run through
// IndexStore::OpenCrosstab and read to its last row, with the word counts and
// the word copy and without them, beside a plain scan of every row of table index.
//
// Usage: search_bench FOLDER [PAIRS [DOCUMENTS [REPEAT [ONLY]]]]
//   FOLDER     where Quorvel.mdb is made; kept, and reused by a later call
//              with the same figures
//   PAIRS      (word, document) rows of table index (default 5000000)
//   DOCUMENTS  documents they belong to (default 50000)
//   REPEAT     runs of each measurement; the median is printed (default 5)
//   ONLY       run only the searches whose name contains this text, with the
//              word counts only (for profiling)
//
// The words: a vocabulary of 100,000 made-up words of three to ten letters,
// drawn per document with Zipf frequencies (exponent 1) until the document
// has its share of distinct words; one word in twenty written capitalised.
// The rows are written document by document through a table cursor, one
// transaction per document, as an indexing run writes them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/index_schema.h"
#include "common/search_criteria.h"
#include "common/search_words.h"
#include "platform/ascii_text.h"
#include "platform/store_factory.h"

namespace {

using quorvel::platform::Crosstab;
using quorvel::platform::IndexStore;
using quorvel::platform::Recordset;
using quorvel::platform::RecordsetType;
using quorvel::platform::Status;
using Clock = std::chrono::steady_clock;

constexpr long kVocabulary = 100000;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  std::exit(1);
}

// The word of Zipf rank `n` (0 is the most frequent).
std::string Word(long n) {
  std::string word;
  const int length = 3 + static_cast<int>((n * 7) % 8);
  unsigned long long value = static_cast<unsigned long long>(n) * 2654435761ull + 97531;
  for (int i = 0; i < length; ++i) {
    word += static_cast<char>('a' + value % 26);
    value = value / 26 + static_cast<unsigned long long>(n + i) * 31;
  }
  return word;
}

Status Build(const std::string& file, long pairs, long documents) {
  std::filesystem::remove(file);
  std::filesystem::remove(file + "-wal");
  std::filesystem::remove(file + "-shm");
  Status status = quorvel::CreateIndexDatabase(file);
  if (!status.ok()) return status;
  std::unique_ptr<IndexStore> db;
  status = quorvel::platform::OpenIndexStore(file, &db);
  if (!status.ok()) return status;
  std::unique_ptr<Recordset> index;
  status = db->OpenTable("index", &index);
  if (!status.ok()) return status;

  std::vector<double> cumulative(kVocabulary);
  double total = 0;
  for (long r = 0; r < kVocabulary; ++r) cumulative[r] = total += 1.0 / static_cast<double>(r + 1);
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> uniform(0.0, total);

  const Clock::time_point start = Clock::now();
  long written = 0;
  for (long d = 0; d < documents; ++d) {
    const long share = pairs / documents + (d < pairs % documents ? 1 : 0);
    const std::string bestand = "/var/www/site/dir" + std::to_string(d % 97) + "/page" +
                                std::to_string(d) + ".htm";
    std::unordered_set<long> ranks;
    status = db->BeginTrans();
    while (status.ok() && static_cast<long>(ranks.size()) < std::min(share, kVocabulary)) {
      const long rank = std::lower_bound(cumulative.begin(), cumulative.end(), uniform(random)) -
                        cumulative.begin();
      if (!ranks.insert(std::min(rank, kVocabulary - 1)).second) continue;
      std::string word = Word(rank);
      if (random() % 20 == 0) word[0] = quorvel::platform::UpperCase(word[0]);
      status = index->AddNew();
      if (status.ok()) status = index->SetField("woord", word);
      if (status.ok()) status = index->SetField("bestand", bestand);
      if (status.ok()) status = index->Update();
      ++written;
    }
    if (status.ok()) status = db->CommitTrans();
    if (!status.ok()) return status;
    if (d % 5000 == 4999) {
      std::fprintf(stderr, "  %ld documents, %ld pairs, %.0f s\n", d + 1, written,
                   SecondsSince(start));
    }
  }
  const double seconds = SecondsSince(start);
  std::printf("built %ld pairs over %ld documents in %.1f s (%.0f pairs/s, triggers included)\n",
              written, documents, seconds, static_cast<double>(written) / seconds);
  return db->Close();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Outcome {
  double seconds = 0;
  long rows = 0;
  long values = 0;
};

Outcome RunCrosstab(IndexStore& db, const std::string& query) {
  Outcome outcome;
  const Clock::time_point start = Clock::now();
  std::unique_ptr<Crosstab> crosstab;
  Check(db.OpenCrosstab(query, &crosstab), "open the crosstab");
  while (!crosstab->AtEnd()) {
    ++outcome.rows;
    outcome.values += static_cast<long>(crosstab->RowValues().size());
    Check(crosstab->MoveNext(), "read the crosstab");
  }
  outcome.seconds = SecondsSince(start);
  return outcome;
}

Outcome RunFullScan(IndexStore& db) {
  Outcome outcome;
  const Clock::time_point start = Clock::now();
  std::unique_ptr<Recordset> rs;
  Check(db.OpenRecordset("SELECT woord, bestand FROM index", RecordsetType::kSnapshot, {}, &rs),
        "scan");
  std::size_t bytes = 0;
  while (!rs->AtEnd()) {
    bytes += quorvel::platform::ValueText(rs->Field(0)).size();
    ++outcome.rows;
    Check(rs->MoveNext(), "scan");
  }
  outcome.values = static_cast<long>(bytes);
  outcome.seconds = SecondsSince(start);
  return outcome;
}

Outcome MedianOf(int repeat, const std::function<Outcome()>& run) {
  std::vector<double> times;
  Outcome last;
  for (int i = 0; i < repeat; ++i) {
    last = run();
    times.push_back(last.seconds);
  }
  last.seconds = Median(times);
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [PAIRS [DOCUMENTS [REPEAT]]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const long pairs = argc > 2 ? std::atol(argv[2]) : 5000000;
  const long documents = argc > 3 ? std::atol(argv[3]) : 50000;
  const int repeat = argc > 4 ? std::atoi(argv[4]) : 5;
  const std::string only = argc > 5 ? argv[5] : "";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Quorvel.mdb").string();
  const std::string stamp = std::to_string(pairs) + " " + std::to_string(documents) + " v1";
  const std::filesystem::path stamp_file = folder / "search_bench.stamp";
  std::string old_stamp;
  if (std::ifstream in(stamp_file); in) std::getline(in, old_stamp);
  if (old_stamp != stamp || !std::filesystem::exists(file)) {
    std::filesystem::remove(stamp_file);
    Check(Build(file, pairs, documents), "build the index");
    std::ofstream(stamp_file) << stamp << "\n";
  }

  std::unique_ptr<IndexStore> db;
  Check(quorvel::platform::OpenIndexStore(file, &db), "open");

  struct Search {
    const char* name;
    std::vector<std::string> words;  // in SearchWords order
  };
  const std::string common = Word(0), rare = Word(50000), a = Word(100), b = Word(200),
                    c = Word(10), d = Word(1000);
  const Search searches[] = {
      {"common word", {common}},
      {"rare word", {rare}},
      {"+a +b", {"+" + a, "+" + b}},
      {"a -b", {c, "-" + d}},
      {"one letter (e)", {"e"}},
      {"empty search", {""}},
  };

  std::printf("\n%-16s %-22s %9s %9s %11s %11s %7s\n", "search", "words", "rows", "values",
              "vocab ms", "no-vocab ms", "ratio");
  for (const Search& search : searches) {
    if (!only.empty()) {
      if (std::string(search.name).find(only) == std::string::npos) continue;
      const Outcome with = MedianOf(repeat, [&] {
        return RunCrosstab(*db, quorvel::CrosstabQuery(quorvel::CriteriaText(search.words)));
      });
      std::printf("%-16s %9ld rows %11.1f ms\n", search.name, with.rows, with.seconds * 1000);
      continue;
    }
    const std::string query = quorvel::CrosstabQuery(quorvel::CriteriaText(search.words));
    std::string shown;
    for (const std::string& w : search.words) shown += (shown.empty() ? "" : " ") + w;
    db->UseWordCounts(true);
    const Outcome with = MedianOf(repeat, [&] { return RunCrosstab(*db, query); });
    db->UseWordCounts(false);
    const Outcome without = MedianOf(std::min(repeat, 3), [&] { return RunCrosstab(*db, query); });
    if (with.rows != without.rows || with.values != without.values) {
      std::fprintf(stderr, "results differ for %s\n", search.name);
      return 1;
    }
    std::printf("%-16s %-22s %9ld %9ld %11.1f %11.1f %6.1fx\n", search.name,
                ("'" + shown + "'").c_str(), with.rows, with.values, with.seconds * 1000,
                without.seconds * 1000, without.seconds / with.seconds);
  }
  if (!only.empty()) return 0;
  const Outcome scan = MedianOf(std::min(repeat, 3), [&] { return RunFullScan(*db); });
  std::printf("\nplain scan of every row of index (%ld rows): %.1f ms\n", scan.rows,
              scan.seconds * 1000);
  return 0;
}
