// The server store against the file store on one machine: loading the same
// documents as the indexer writes them (each in a transaction of its own:
// its old pairs deleted, its pairs added, its time recorded), and judging
// LIKE patterns on the server (the pattern turned into the server's regular
// expression) against fetching the words and judging them here with
// LikePattern; then whole searches on both stores, and a web search's
// open + search + close on the file, on the server directly and through
// pgbouncer (transaction pooling). Starts a PostgreSQL cluster of its own in
// a temporary folder (as nobody under root).
//
// Usage: pg_like_bench [documents] [words per document] [--fsync] [--standby]
//   (default 20000 50). --fsync: the server writes through to the disk at
//   each commit (the tests' clusters do not). --standby: a streaming hot
//   standby replays the load; its lag behind the primary is sampled.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/like_pattern.h"
#include "platform/pg/like_regex.h"
#include "platform/pg/server_store.h"
#include "platform/pg/testing/test_cluster.h"
#include "platform/testing/temp_folder.h"

namespace {

using quorvel::platform::Crosstab;
using quorvel::platform::Database;
using quorvel::platform::FieldType;
using quorvel::platform::IndexStore;
using quorvel::platform::Status;
using quorvel::platform::Store;
using quorvel::platform::TableDef;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Ends the process with exit code 1 at the first failure, so callers go straight on to the next
// step and a printed time can only come from work that succeeded.
void Check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  std::exit(1);
}

// The four tables, without their indexes.
Status MakeIndexTables(Store& store) {
  // Both stores get their tables from this one list through the Store interface, so the loads and
  // searches compare like with like.
  const std::vector<std::pair<const char*, std::vector<std::pair<const char*, FieldType>>>> tables = {
      {"index", {{"woord", FieldType::kText}, {"bestand", FieldType::kText}, {"woordID", FieldType::kLong}}},
      {"verbodenwoord", {{"noway", FieldType::kText}}},
      {"htmlcode", {{"html", FieldType::kText}}},
      {"inhoud", {{"bestand", FieldType::kText}, {"grootte", FieldType::kText}}},
  };
  for (const auto& [name, fields] : tables) {
    TableDef table(name);
    for (const auto& [field, type] : fields) table.AppendField(table.CreateField(field, type));
    // Fields are appended first, since the store receives the finished definition. A failure
    // returns at once and leaves the remaining tables unmade.
    if (Status status = store.AppendTableDef(&table); !status.ok()) return status;
  }
  return Status();
}

// Fills `store` with the documents, each in a transaction of its own;
// `every_100` runs after each hundredth.
double Fill(Store& store, IndexStore& index, const std::vector<std::vector<std::string>>& documents,
            const std::function<void()>& every_100 = {}) {
  // The clock runs over the whole loop, so the time spent in every_100 is part of the returned
  // seconds.
  const auto start = Clock::now();
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const std::string bestand = "/site/page" + std::to_string(d) + ".htm";
    Check(store.BeginTrans(), "begin");
    // Document names are unique by number, so on a freshly made store this finds nothing to
    // delete. It still runs because the indexer does the same for each document, and its cost
    // belongs in the comparison.
    Check(index.DeleteIndexDocument(bestand, /*keep_time=*/true), "delete old pairs");
    Check(index.AddIndexPairs(bestand, documents[d]), "add pairs");
    Check(index.RecordDocumentTime(bestand, static_cast<std::int64_t>(d)), "record the time");
    Check(store.CommitTrans(), "commit");
    // d counts from 0, so the call comes after documents 99, 199 and so on, once their commit is
    // done: 20000 documents give 200 calls. An empty function tests false and is skipped.
    if (every_100 && d % 100 == 99) every_100();
  }
  return Seconds(start);
}

// The standby's distance behind the primary, sampled during a load.
struct Lag {
  double max_bytes = 0;
  // Kept as a sum, from which main forms the mean by dividing by samples.
  double sum_bytes = 0;
  double max_ms = 0;
  int samples = 0;
};

void SampleLag(quorvel::testing::TestCluster& primary, Lag* lag) {
  std::string bytes;
  std::string ms;
  // The difference between the two log positions is the number of bytes of write-ahead log that
  // the primary has written and the standby has not yet replayed. A null position counts as 0.
  Check(primary.AdminValue("postgres",
                           "SELECT coalesce(pg_wal_lsn_diff(pg_current_wal_lsn(), replay_lsn), 0) FROM "
                           "pg_stat_replication",
                           &bytes),
        "read the standby's lag");
  // replay_lag is an interval; its epoch is in seconds, hence the factor 1000 for milliseconds.
  // The server reports null when it has no recent measurement, for instance on an idle standby
  // that has caught up, and that counts as 0.
  Check(primary.AdminValue("postgres",
                           "SELECT coalesce(extract(epoch FROM replay_lag) * 1000, 0) FROM pg_stat_replication", &ms),
        "read the standby's lag");
  const double b = std::strtod(bytes.c_str(), nullptr);
  lag->max_bytes = std::max(lag->max_bytes, b);
  lag->sum_bytes += b;
  lag->max_ms = std::max(lag->max_ms, std::strtod(ms.c_str(), nullptr));
  ++lag->samples;
}

// The median time of `runs` runs of `once`, in milliseconds.
double MedianMs(int runs, const std::function<void()>& once) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    once();
    times.push_back(Seconds(start) * 1e3);
  }
  std::sort(times.begin(), times.end());
  // With 15 runs this is index 7, the eighth smallest; with one run it is that run's time. An even
  // count gives the upper of the two middle values. runs must be at least 1, as an empty list has
  // no element to return.
  return times[times.size() / 2];
}

void SearchOnce(Store& store, const std::string& pattern, std::size_t* rows) {
  std::unique_ptr<Crosstab> crosstab;
  // The query groups by document and makes a column of each matching word, so the rows counted
  // below are documents, not word hits.
  Check(store.OpenCrosstab("TRANSFORM First(Index.woord) AS FirstOfwoord SELECT index.bestand From [Index] "
                           "Where (( woord LIKE '" + pattern + "')) GROUP BY index.bestand ORDER BY "
                           "index.bestand PIVOT index.woord",
                           &crosstab),
        "crosstab");
  *rows = 0;
  // Walks to the last row so that the cost of delivering the whole result is timed, not just that
  // of opening it.
  while (!crosstab->AtEnd()) {
    ++*rows;
    Check(crosstab->MoveNext(), "crosstab row");
  }
}

double Search(Store& store, const std::string& pattern, std::size_t* rows) {
  // A single run, turned from milliseconds back into seconds; main multiplies by 1e3 again when
  // printing.
  return MedianMs(1, [&]() { SearchOnce(store, pattern, rows); }) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> numbers;
  bool durable = false;
  bool with_standby = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fsync") == 0) {
      durable = true;
    } else if (std::strcmp(argv[i], "--standby") == 0) {
      with_standby = true;
    } else {
      // Whatever is not a flag is read as a number, so flags and numbers may be mixed: "1000
      // --fsync 20" means 1000 documents of 20 words. Text without leading digits gives 0, and
      // numbers after the second are ignored.
      numbers.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  const std::size_t document_count = numbers.size() > 0 ? numbers[0] : 20000;
  const std::size_t words_per_document = numbers.size() > 1 ? numbers[1] : 50;
  // The fixed seed makes repeated runs of the same build load the same documents, so their times
  // can be compared.
  std::mt19937 random(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    // Lengths run from 3 to 10. About 25000 of the 200000 words have three letters, while only
    // 17576 such words exist, so the vocabulary holds duplicates.
    const int length = 3 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) word += static_cast<char>('a' + random() % 26);
    vocabulary.push_back(word);
  }
  std::vector<std::vector<std::string>> documents(document_count);
  for (auto& words : documents) {
    for (std::size_t k = 0; k < words_per_document; ++k) {
      // Common words often, rare ones seldom.
      const double u = std::uniform_real_distribution<double>(0, 1)(random);
      // Cubing u crowds the picks towards the front of the vocabulary: u = 0.5 gives 0.125, index
      // 25000, so half of all picks fall in the first eighth. u stays below 1, which keeps the
      // index in range.
      words.push_back(vocabulary[static_cast<std::size_t>(u * u * u * vocabulary.size())]);
    }
  }

  std::unique_ptr<quorvel::testing::TestCluster> cluster;
  Check(quorvel::testing::TestCluster::Start(&cluster, durable), "start the cluster");
  Check(cluster->CreateDatabase("bench"), "create the database");
  std::unique_ptr<quorvel::testing::TestCluster> standby;
  // Started before the load, so that the standby replays it while it happens. Without the flag the
  // pointer stays empty, and later steps test it.
  if (with_standby) Check(cluster->StartStandby(&standby), "start the standby");
  std::unique_ptr<quorvel::platform::pg::ServerStore> server;
  Check(quorvel::platform::pg::ServerStore::Create(cluster->Address(quorvel::testing::kIndexerRole, "bench"), &server),
        "create the server store");
  Check(MakeIndexTables(*server), "make table index on the server");
  quorvel::testing::TempFolder folder("pg-bench");
  std::unique_ptr<Database> file;
  Check(Database::Create(folder.File("Quorvel.mdb"), ";LANGID=0x0409;CP=1252;COUNTRY=0", 32, &file), "create the file");
  Check(MakeIndexTables(*file), "make table index in the file");

  // Counts the words handed to the stores, repeats within a document included: 20000 documents of
  // 50 words make 1000000.
  const std::size_t pairs = document_count * words_per_document;
  // The same object is passed twice because Database serves both as the Store, for transactions,
  // and as the IndexStore, for pairs.
  const double file_load = Fill(*file, *file, documents);
  Lag lag;
  const double server_load = Fill(*server, *server, documents, [&]() {
    if (standby) SampleLag(*cluster, &lag);
  });
  std::printf("load %zu pairs in %zu documents (server fsync %s%s): file %.2f s (%.0f pairs/s), server %.2f s "
              "(%.0f pairs/s), %.2fx\n",
              pairs, document_count, durable ? "on" : "off", standby ? ", a standby replaying" : "", file_load,
              pairs / file_load, server_load, pairs / server_load, server_load / file_load);
  if (standby) {
    const auto start = Clock::now();
    Check(cluster->WaitForReplay(*standby), "wait for the standby");
    std::printf("standby lag during the load (%d samples): mean %.0f kB, max %.0f kB, max replay_lag %.1f ms; "
                "caught up %.1f ms after the last commit\n",
                lag.samples, lag.sum_bytes / std::max(lag.samples, 1) / 1024, lag.max_bytes / 1024, lag.max_ms,
                Seconds(start) * 1e3);
  }
  file->RefreshWordCopy();

  // Judging the words: on the server, against fetching them and judging here.
  PGconn* connection = PQconnectdb(("host=" + cluster->folder().string() + " port=" +
                                    std::to_string(cluster->port()) + " user=quorvel_indexer dbname=bench")
                                       .c_str());
  // The patterns vary in where the fixed letters stand and in how many words they hit, from the
  // very common "*e*" to "*q#*", where # stands for a digit and the generated words hold letters
  // only.
  const char* patterns[] = {"*ab*", "ab*", "*xyz", "[a-c]?x*", "*q#*", "*e*"};
  for (const char* pattern : patterns) {
    const std::string expression = quorvel::platform::pg::LikeToRegex(pattern);
    const char* values[] = {expression.c_str()};
    auto start = Clock::now();
    // The expression travels as a bound parameter, so its special characters need no SQL quoting.
    // The final 0 asks for results as text, which strtol reads below.
    PGresult* counted = PQexecParams(connection, "SELECT count(*) FROM words WHERE woord ~ $1", 1, nullptr, values,
                                     nullptr, nullptr, 0);
    const double on_server = Seconds(start);
    const long server_matches = std::strtol(PQgetvalue(counted, 0, 0), nullptr, 10);
    PQclear(counted);
    // This time covers fetching every word, compiling the pattern once and matching all rows.
    // PQexec returns only when the whole result has arrived.
    start = Clock::now();
    PGresult* all = PQexec(connection, "SELECT woord FROM words");
    const quorvel::platform::LikePattern compiled(pattern);
    long client_matches = 0;
    for (int row = 0; row < PQntuples(all); ++row) client_matches += compiled.Matches(PQgetvalue(all, row, 0));
    const double on_client = Seconds(start);
    PQclear(all);
    // Both match counts are printed side by side, so a difference between the translated regular
    // expression and LikePattern shows up here.
    std::printf("judge %-9s over the words: server regex %.1f ms, fetch + LikePattern %.1f ms (%ld / %ld matches)\n",
                pattern, on_server * 1e3, on_client * 1e3, server_matches, client_matches);
  }
  PQfinish(connection);

  std::unique_ptr<quorvel::platform::pg::ServerStore> reader;
  Check(quorvel::platform::pg::ServerStore::Open(cluster->Address(quorvel::testing::kWebRole, "bench"), &reader,
                                                 quorvel::platform::OpenMode::kReadOnly),
        "open for reading");
  for (const char* pattern : patterns) {
    std::size_t file_rows = 0;
    std::size_t server_rows = 0;
    const double in_file = Search(*file, pattern, &file_rows);
    const double on_server = Search(*reader, pattern, &server_rows);
    std::printf("search %-9s file %.1f ms, server %.1f ms (%zu / %zu documents)\n", pattern, in_file * 1e3,
                on_server * 1e3, file_rows, server_rows);
  }
  reader.reset();

  // What a web search costs: open, search, close, as a new process per
  // request does; the median of some runs.
  Check(cluster->StartPooler(), "start pgbouncer");
  const std::string file_path = folder.File("Quorvel.mdb");
  // Closes the store that did the loading, so that each timed run below opens the file by its
  // path.
  file.reset();
  // Opening and closing lie inside the timed call, so each run pays for its own connection as well
  // as the search.
  const auto server_search = [&](const std::string& address, const char* pattern) {
    std::unique_ptr<quorvel::platform::pg::ServerStore> store;
    Check(quorvel::platform::pg::ServerStore::Open(address, &store, quorvel::platform::OpenMode::kReadOnly),
          "open for reading");
    std::size_t rows = 0;
    SearchOnce(*store, pattern, &rows);
    Check(store->Close(), "close");
  };
  constexpr int kRuns = 15;
  for (const char* pattern : patterns) {
    const double in_file = MedianMs(kRuns, [&]() {
      std::unique_ptr<Database> store;
      Check(Database::Open(file_path, &store, quorvel::platform::OpenMode::kReadOnly), "open the file");
      std::size_t rows = 0;
      SearchOnce(*store, pattern, &rows);
      Check(store->Close(), "close the file");
    });
    const double socket = MedianMs(kRuns, [&]() {
      server_search(cluster->Address(quorvel::testing::kWebRole, "bench"), pattern);
    });
    const double tcp = MedianMs(kRuns, [&]() {
      server_search(cluster->TcpAddress(quorvel::testing::kWebRole, "bench"), pattern);
    });
    const double pooled = MedianMs(kRuns, [&]() {
      server_search(cluster->PoolerAddress(quorvel::testing::kWebRole, "bench"), pattern);
    });
    // All four values are already milliseconds. A pgbouncer/TCP ratio below 1 means the pooler
    // saved time: 4 ms against 8 ms prints 0.50x.
    std::printf("open+search+close %-9s file %.1f ms; server over the socket %.1f ms, over TCP %.1f ms, through "
                "pgbouncer %.1f ms (pgbouncer/TCP %.2fx, pgbouncer/file %.2fx)\n",
                pattern, in_file, socket, tcp, pooled, pooled / tcp, pooled / in_file);
  }
  // Locals are destroyed in reverse order of declaration: the server store goes before the
  // clusters, and the standby before the primary it follows.
  return 0;
}
