// Test-only: unattended runs of the real Quorvel program on a site of its
// own, and what a run leaves in the index database.
//
// A RunFolder holds everything one program instance uses: the documents
// (site/), the database folder (db/), the registry store (registry/, the
// QUORVEL_REGISTRY of the child) and a runtime folder for Qt. A
// QuorvelProcess is one start of the program on such a folder, without a
// display; it is killed when the object goes, so no test leaves one behind.
//
// The program waits five seconds after it opens, runs, pauses five and a
// half seconds more and ends; a whole run therefore takes at least ten.
#ifndef QUORVEL_TESTS_FAULT_QUORVEL_RUN_H_
#define QUORVEL_TESTS_FAULT_QUORVEL_RUN_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/index/index_store.h"
#include "platform/status.h"

namespace quorvel::testing {

// The program beside the running test binary (both land in bin/).
std::filesystem::path QuorvelProgram();

class RunFolder {
 public:
  // Makes root/site, root/db, root/registry and root/runtime, and writes
  // the options: database, text, goahead "htm,html,txt", subdir -1 and
  // http "http://own.example/". The database option is root/db/ when
  // `database` is empty, else `database` as it stands (a server's
  // connection address).
  explicit RunFolder(std::filesystem::path root, std::string database = {});

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path site() const { return root_ / "site"; }
  std::filesystem::path db() const { return root_ / "db"; }
  std::filesystem::path registry() const { return root_ / "registry"; }
  std::filesystem::path runtime() const { return root_ / "runtime"; }
  // The database option the folder's options hold.
  std::string DatabaseOption() const;
  // The name of the store the program opens: the index file in db/, or the
  // server's address.
  std::string DatabaseFile() const;
  std::filesystem::path RegistryFile() const { return registry() / "HKEY_CURRENT_USER.reg"; }

  // Writes the options file anew with `site` as the document folder, and
  // `extra` (name, value) after the usual options.
  void WriteOptions(const std::filesystem::path& site,
                    const std::vector<std::pair<std::string, std::string>>& extra = {}) const;

 private:
  std::filesystem::path root_;
  std::string database_;  // empty: the folder db/
};

// Writes a site of `files` documents below `folder` (made if missing),
// the same bytes for the same seed: HTML and text pages in the folder and
// three subfolders, words of a to z in mixed case from a fixed vocabulary
// (some of one or two letters), LF, CR LF and CR line ends, lines with links
// to other sites and to the own site, and a few files the extension list
// leaves out. About `lines` lines of twelve words per document.
void GenerateSite(const std::filesystem::path& folder, std::uint32_t seed, int files, int lines);

class QuorvelProcess {
 public:
  QuorvelProcess() = default;
  ~QuorvelProcess();  // kills a child still running
  QuorvelProcess(const QuorvelProcess&) = delete;
  QuorvelProcess& operator=(const QuorvelProcess&) = delete;

  // Starts the program on `folder`; its standard output and error go to
  // `log`. False (with the reason in *error) when it cannot be started.
  bool Start(const RunFolder& folder, const std::filesystem::path& log, std::string* error);

  bool running() const { return pid_ > 0; }
  // Waits up to `seconds` for the program to end by itself. True when it
  // did; *status then holds its wait status.
  bool WaitForExit(double seconds, int* status);
  // True when the program has ended (reaping it); it is not waited for.
  bool HasExited(int* status);
  // SIGKILL and reap. Returns false when the program had already ended by
  // itself (then it was not killed).
  bool Kill();

 private:
  pid_t pid_ = -1;
};

// What the index database holds.
struct IndexContent {
  std::set<std::pair<std::string, std::string>> pairs;  // (bestand, woord)
  std::map<std::string, std::string> sizes;             // bestand -> grootte
  std::size_t pair_rows = 0;  // rows of table index (a pair stored twice counts twice)
};

// Opens `database_file` with the database layer (as both programs do) and
// reads tables index and inhoud. Fails when the file cannot be opened.
platform::Status ReadIndexContent(const std::string& database_file, IndexContent* content);

// Every document with every word, as a search for all words finds them:
// bestand -> the words the search gives back.
using WordsByDocument = std::map<std::string, std::set<std::string>>;
platform::Status SearchAll(platform::IndexStore& store, WordsByDocument* found);

// The words of each document of `content`, in the form such a search gives
// them back (the first form met; the pairs compare as stored).
WordsByDocument WordsOf(const IndexContent& content);

// The number of rows of inhoud, or std::nullopt while the file cannot be
// opened (missing, or still being made).
std::optional<long> DocumentCount(const std::string& database_file);

// The faults of `got` measured against `reference`, the content an
// uninterrupted run leaves: a document with pairs but no recorded size, a
// document recorded with another size or another set of pairs than the
// reference (so: read only in part), a document the reference does not
// have, and a pair stored twice. With `complete`, also every reference
// document that is missing. Empty when there is none.
std::vector<std::string> IndexFaults(const IndexContent& got, const IndexContent& reference,
                                     bool complete);

// The faults of `got` when each document must be as one of two
// uninterrupted runs left it, `earlier` or `later` (a run that replaces
// documents one by one, killed on its way from the one to the other): its
// pairs and size those of the one or of the other, a document of both runs
// present, and no pair stored twice. Empty when there is none.
std::vector<std::string> MixedIndexFaults(const IndexContent& got, const IndexContent& earlier,
                                          const IndexContent& later);

// The faults of the registry file after a run: one that cannot be read or
// parsed without problems, or whose options lost their "database" value.
std::vector<std::string> RegistryFaults(const RunFolder& folder);

// A file's whole content ("" when it cannot be read).
std::string FileText(const std::filesystem::path& file);

// Runs the program on `folder` until it ends (at most 300 s), its output in
// `name`.log of the folder; true when it ended with status 0. *log is that
// output, or why the program did not start.
bool RunToTheEnd(const RunFolder& folder, const std::string& name, std::string* log);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_FAULT_QUORVEL_RUN_H_
