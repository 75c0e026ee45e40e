// The server store against the file store on one machine: loading the same
// pairs, and judging LIKE patterns on the server (the pattern turned into
// the server's regular expression) against fetching the words and judging
// them here with LikePattern; then whole searches on both stores. Starts a
// PostgreSQL cluster of its own in a temporary folder (as nobody under root).
//
// Usage: pg_like_bench [documents] [words per document]   (default 20000 50)
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

void Check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  std::exit(1);
}

// The four tables, without their indexes.
Status MakeIndexTables(Store& store) {
  const std::vector<std::pair<const char*, std::vector<std::pair<const char*, FieldType>>>> tables = {
      {"index", {{"woord", FieldType::kText}, {"bestand", FieldType::kText}, {"woordID", FieldType::kLong}}},
      {"verbodenwoord", {{"noway", FieldType::kText}}},
      {"htmlcode", {{"html", FieldType::kText}}},
      {"inhoud", {{"bestand", FieldType::kText}, {"grootte", FieldType::kText}}},
  };
  for (const auto& [name, fields] : tables) {
    TableDef table(name);
    for (const auto& [field, type] : fields) table.AppendField(table.CreateField(field, type));
    if (Status status = store.AppendTableDef(&table); !status.ok()) return status;
  }
  return Status();
}

// Fills `store` with the documents, each in a transaction of its own.
double Fill(Store& store, IndexStore& index, const std::vector<std::vector<std::string>>& documents) {
  const auto start = Clock::now();
  for (std::size_t d = 0; d < documents.size(); ++d) {
    Check(store.BeginTrans(), "begin");
    Check(index.AddIndexPairs("/site/page" + std::to_string(d) + ".htm", documents[d]), "add pairs");
    Check(store.CommitTrans(), "commit");
  }
  return Seconds(start);
}

double Search(Store& store, const std::string& pattern, std::size_t* rows) {
  const auto start = Clock::now();
  std::unique_ptr<Crosstab> crosstab;
  Check(store.OpenCrosstab("TRANSFORM First(Index.woord) AS FirstOfwoord SELECT index.bestand From [Index] "
                           "Where (( woord LIKE '" + pattern + "')) GROUP BY index.bestand ORDER BY "
                           "index.bestand PIVOT index.woord",
                           &crosstab),
        "crosstab");
  *rows = 0;
  while (!crosstab->AtEnd()) {
    ++*rows;
    Check(crosstab->MoveNext(), "crosstab row");
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t document_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const std::size_t words_per_document = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  std::mt19937 random(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    const int length = 3 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) word += static_cast<char>('a' + random() % 26);
    vocabulary.push_back(word);
  }
  std::vector<std::vector<std::string>> documents(document_count);
  for (auto& words : documents) {
    for (std::size_t k = 0; k < words_per_document; ++k) {
      // Common words often, rare ones seldom.
      const double u = std::uniform_real_distribution<double>(0, 1)(random);
      words.push_back(vocabulary[static_cast<std::size_t>(u * u * u * vocabulary.size())]);
    }
  }

  std::unique_ptr<quorvel::testing::TestCluster> cluster;
  Check(quorvel::testing::TestCluster::Start(&cluster), "start the cluster");
  Check(cluster->CreateDatabase("bench"), "create the database");
  std::unique_ptr<quorvel::platform::pg::ServerStore> server;
  Check(quorvel::platform::pg::ServerStore::Create(cluster->Address(quorvel::testing::kIndexerRole, "bench"), &server),
        "create the server store");
  Check(MakeIndexTables(*server), "make table index on the server");
  quorvel::testing::TempFolder folder("pg-bench");
  std::unique_ptr<Database> file;
  Check(Database::Create(folder.File("Quorvel.mdb"), ";LANGID=0x0409;CP=1252;COUNTRY=0", 32, &file), "create the file");
  Check(MakeIndexTables(*file), "make table index in the file");

  const std::size_t pairs = document_count * words_per_document;
  const double file_load = Fill(*file, *file, documents);
  const double server_load = Fill(*server, *server, documents);
  std::printf("load %zu pairs in %zu documents: file %.2f s (%.0f pairs/s), server %.2f s (%.0f pairs/s), %.2fx\n",
              pairs, document_count, file_load, pairs / file_load, server_load, pairs / server_load,
              server_load / file_load);
  file->RefreshWordCopy();

  // Judging the words: on the server, against fetching them and judging here.
  PGconn* connection = PQconnectdb(("host=" + cluster->folder().string() + " port=" +
                                    std::to_string(cluster->port()) + " user=quorvel_indexer dbname=bench")
                                       .c_str());
  const char* patterns[] = {"*ab*", "ab*", "*xyz", "[a-c]?x*", "*q#*", "*e*"};
  for (const char* pattern : patterns) {
    const std::string expression = quorvel::platform::pg::LikeToRegex(pattern);
    const char* values[] = {expression.c_str()};
    auto start = Clock::now();
    PGresult* counted = PQexecParams(connection, "SELECT count(*) FROM words WHERE woord ~ $1", 1, nullptr, values,
                                     nullptr, nullptr, 0);
    const double on_server = Seconds(start);
    const long server_matches = std::strtol(PQgetvalue(counted, 0, 0), nullptr, 10);
    PQclear(counted);
    start = Clock::now();
    PGresult* all = PQexec(connection, "SELECT woord FROM words");
    const quorvel::platform::LikePattern compiled(pattern);
    long client_matches = 0;
    for (int row = 0; row < PQntuples(all); ++row) client_matches += compiled.Matches(PQgetvalue(all, row, 0));
    const double on_client = Seconds(start);
    PQclear(all);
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
  return 0;
}
