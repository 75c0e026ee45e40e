// web_load_index: fills an index database with pairs made elsewhere, through
// the database layer, for benchmarks that need a large index quickly.
//
//   web_load_index PAIRS DATABASE_FILE FOLDER
//
// DATABASE_FILE may also be a PostgreSQL server's address, whose database
// must hold no index yet.
// PAIRS is a "document<TAB>word" file as cut_floor --pairs writes it (one
// line per distinct pair, the document as the run names it). DATABASE_FILE
// is made with the index schema (CreateIndexDatabase); it must not exist.
// Every regular file below FOLDER gets its inhoud row with its size in bytes,
// so a later run over FOLDER without `table` finds them all unchanged and
// reads only documents added afterwards. Files outside the extension list get
// a row too; a run never looks at them.
//
// What a run does per document (look the pair up, add it, one transaction per
// document) costs several times more; this writes the same rows in large
// transactions. Words arrive lower-cased (a run keeps the case of the first
// occurrence); searches compare without regard to case, so they find the same.
//
// Prints one line: pairs=N documents=N seconds=S
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/index_schema.h"
#include "platform/pg/server_address.h"
#include "platform/store_factory.h"

namespace {

using quorvel::platform::IndexStore;
using quorvel::platform::Status;
using quorvel::platform::Value;

constexpr long kRowsPerTransaction = 200000;

bool Report(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "web_load_index: %s: %s (error #%ld)\n", what,
               status.description().c_str(), status.number());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: web_load_index PAIRS DATABASE_FILE FOLDER\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string pairs_file = argv[1];
  const std::string database_file = argv[2];
  const std::filesystem::path folder = argv[3];

  std::ifstream pairs(pairs_file);
  if (!pairs) {
    std::fprintf(stderr, "web_load_index: cannot read %s\n", pairs_file.c_str());
    return 1;
  }
  if (!Report(quorvel::CreateIndexDatabase(database_file), "create the index")) return 1;
  std::unique_ptr<IndexStore> database;
  if (!Report(quorvel::platform::OpenIndexStore(database_file, &database), "open the index")) return 1;

  // The layer's default page cache (2 MB) thrashes once the word index
  // outgrows it; this connection alone gets a large one. (A server keeps
  // its own cache.)
  if (!quorvel::platform::pg::IsServerAddress(database_file) &&
      !Report(database->Execute("PRAGMA cache_size = -1048576"), "set the cache size")) {
    return 1;
  }

  // A server takes a document's pairs in one call (and its word indexes
  // once at the end): a row at a time through the view's trigger would take
  // some twenty minutes at five million pairs.
  const bool on_server = quorvel::platform::pg::IsServerAddress(database_file);
  bool deferred = false;
  if (on_server && !Report(database->DeferWordIndexes(&deferred), "defer the word indexes")) return 1;
  long rows = 0;
  long in_transaction = 0;
  if (!Report(database->BeginTrans(), "begin")) return 1;
  std::string line;
  std::string bestand;
  std::vector<std::string> words;
  // Adds the pairs of `bestand` gathered so far.
  const auto add_document = [&]() {
    if (on_server) {
      if (!words.empty() && !Report(database->AddIndexPairs(bestand, words), "add a document's pairs")) {
        return false;
      }
    } else {
      for (const std::string& word : words) {
        if (!Report(database->Execute("INSERT INTO index (woord, bestand) VALUES (?, ?)",
                                      {Value(word), Value(bestand)}),
                    "add a pair")) {
          return false;
        }
      }
    }
    rows += static_cast<long>(words.size());
    in_transaction += static_cast<long>(words.size());
    words.clear();
    if (in_transaction >= kRowsPerTransaction) {
      if (!Report(database->CommitTrans(), "commit") || !Report(database->BeginTrans(), "begin")) {
        return false;
      }
      in_transaction = 0;
    }
    return true;
  };
  while (std::getline(pairs, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (line.compare(0, tab, bestand) != 0 || bestand.size() != tab) {
      if (!add_document()) return 1;
      bestand = line.substr(0, tab);
    }
    words.push_back(line.substr(tab + 1));
  }
  if (!add_document()) return 1;

  long documents = 0;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
    const std::string path = entry->path().lexically_normal().string();
    const std::vector<Value> row = {path, std::to_string(entry->file_size(error))};
    if (!Report(database->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)", row),
                "add a document")) {
      return 1;
    }
    ++documents;
  }
  if (error) {
    std::fprintf(stderr, "web_load_index: walk %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  if (!Report(database->CommitTrans(), "commit")) return 1;
  if (deferred && !Report(database->RestoreWordIndexes(), "build the word indexes")) return 1;
  if (!Report(database->Close(), "close")) return 1;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pairs=%ld documents=%ld seconds=%.1f\n", rows, documents, seconds);
  return 0;
}
