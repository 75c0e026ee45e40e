/*
 * Prepares a folder for one run, starts the real program in it, and judges the index the run
 * leaves. A RunFolder makes the folders and writes the registry file that carries the options.
 * QuorvelProcess passes that file's folder through the environment, and then waits for the program
 * or kills it. The reading functions copy the store into maps and sets, and the fault functions
 * compare such copies and return one line of text per difference, so an empty list means
 * agreement. A process must be started after its options are written and has to end before a plain
 * read shows its final state.
 */
#include "tests/fault/quorvel_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/ascii_text.h"
#include "platform/pg/server_address.h"
#include "platform/reg_file.h"
#include "platform/store_factory.h"

extern char** environ;

namespace quorvel::testing {
namespace {

// Without the hive: WriteOptions puts HKEY_CURRENT_USER in front, while RegistryFaults gives the
// hive to the parser and looks the key up by this path alone.
constexpr char kOptionsKey[] = "Software\\TORVAK\\Quorvel\\options";

// Puts a backslash before each backslash and quote, so a\b is written a\\b. Line breaks pass
// unchanged, so a value must not hold one.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A small generator of its own, so a seed gives the same site everywhere.
class Random {
 public:
  // An xorshift state of zero would stay zero for good; the + 1 makes seed 0 start at 1.
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1; n must not be 0, as the remainder would divide by it.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint32_t state_;
};

}  // namespace

// Takes the folder from the running test binary, not from the working directory, so Quorvel has to
// lie beside the test.
std::filesystem::path QuorvelProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Quorvel";
}

// An empty database means a store in the run's own db folder. The folders come first because
// WriteOptions opens a file inside one of them.
RunFolder::RunFolder(std::filesystem::path root, std::string database)
    : root_(std::move(root)), database_(std::move(database)) {
  for (const auto& folder : {site(), db(), registry(), runtime()}) {
    std::filesystem::create_directories(folder);
  }
  ::chmod(runtime().c_str(), 0700);  // Qt insists on a private runtime folder
  WriteOptions(site());
}

std::string RunFolder::DatabaseOption() const {
  return database_.empty() ? db().string() + "/" : database_;
}

std::string RunFolder::DatabaseFile() const { return platform::IndexStoreName(DatabaseOption()); }

// Replaces the whole file, so an option given in an earlier call is gone unless it is passed
// again: a plain WriteOptions(site) drops an earlier "letters". The stream closes on return, so a
// program started next reads a complete file.
void RunFolder::WriteOptions(const std::filesystem::path& documents,
                             const std::vector<std::pair<std::string, std::string>>& extra) const {
  std::ofstream out(RegistryFile(), std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" << kOptionsKey << "]\r\n"
      << "\"database\"=\"" << Escaped(DatabaseOption()) << "\"\r\n"
      << "\"text\"=\"" << Escaped(documents.string() + "/") << "\"\r\n"
      << "\"goahead\"=\"htm,html,txt\"\r\n"
      << "\"subdir\"=\"-1\"\r\n"
      << "\"http\"=\"http://own.example/\"\r\n";
  for (const auto& [name, value] : extra) {
    out << "\"" << Escaped(name) << "\"=\"" << Escaped(value) << "\"\r\n";
  }
  out << "\r\n";
}

// Each draw moves the one generator on, so adding, dropping or reordering a draw changes
// everything generated after it for the same seed.
void GenerateSite(const std::filesystem::path& folder, std::uint32_t seed, int files, int lines) {
  Random random(seed);
  std::vector<std::string> vocabulary;
  // About one word in eleven has a single letter, so 3000 draws repeat words, also in differing
  // case. That gives the index pairs that are equal only after folding.
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t length = 1 + random.Below(11);
    std::string word;
    for (std::uint32_t k = 0; k < length; ++k) word += static_cast<char>('a' + random.Below(26));
    // Of ten styles, 0 is all capitals, 1 and 2 capitalise the first letter, and the other seven
    // stay lower case. The length is at least 1, so word[0] exists.
    const std::uint32_t style = random.Below(10);
    if (style == 0) {
      word = platform::UpperCase(word);
    } else if (style < 3) {
      word[0] = platform::UpperCase(word[0]);
    }
    vocabulary.push_back(word);
  }
  const char* const kSeparators[] = {" ", " ", " ", ", ", ". ", " <b>", "</b> ", "-", " 42 "};
  const char* const kLineEnds[] = {"\n", "\r\n", "\r"};
  const char* const kExtensions[] = {".htm", ".html", ".txt", ".htm", ".HTM"};
  for (int i = 0; i < files; ++i) {
    std::filesystem::path where = folder;
    // File 0 lies at the top, file 3 in sub0/deep, file 10 in sub1/deep and file 24 in deep
    // without a sub folder.
    if (i % 4 != 0) where /= "sub" + std::to_string(i % 3);
    if (i % 7 == 3) where /= "deep";
    std::filesystem::create_directories(where);
    // The .css extension is not in the "goahead" list of WriteOptions. It first comes at i = 16,
    // so a site of 12 files has none; .HTM in capitals first comes at i = 4.
    const std::string extension = i % 17 == 16 ? ".css" : kExtensions[i % 5];
    const std::string name = "page" + std::to_string(i) + extension;
    // One line end serves the whole file. It follows i % 3 like the sub folder, so sub2 holds only
    // files with a bare carriage return.
    const char* line_end = kLineEnds[i % 3];
    std::string text;
    // With lines = 30 this gives 15 to 45. The + 1 also keeps Below from getting 0 when lines is
    // 0.
    const int count = lines / 2 + static_cast<int>(random.Below(static_cast<std::uint32_t>(lines) + 1));
    for (int line = 0; line < count; ++line) {
      const std::uint32_t kind = random.Below(40);
      if (kind == 0) {
        text += "<a href=\"http://other" + std::to_string(random.Below(9)) + ".example/p" +
                std::to_string(random.Below(99)) + ".htm\">elsewhere</a>";
      } else if (kind == 1) {
        // The address starts with the "http" option of WriteOptions. Numbers run to 98, so in a
        // small site many of these name no page.
        text += "see http://own.example/page" + std::to_string(random.Below(99)) + ".htm here";
      } else {
        for (int w = 0; w < 12; ++w) {
          if (w > 0) text += kSeparators[random.Below(std::size(kSeparators))];
          text += vocabulary[random.Below(static_cast<std::uint32_t>(vocabulary.size()))];
        }
      }
      text += line_end;
    }
    // Binary mode keeps the chosen line ends as they are.
    std::ofstream(where / name, std::ios::binary) << text;
  }
}

// A test that leaves early on a failed assertion must not leave the program running.
QuorvelProcess::~QuorvelProcess() {
  if (running()) Kill();
}

// True means only that the process was spawned; how it fares shows in its exit status and in the
// log.
bool QuorvelProcess::Start(const RunFolder& folder, const std::filesystem::path& log,
                           std::string* error) {
  const std::string program = QuorvelProgram().string();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    // Inherited values are dropped before the new ones are added, as a name present twice could
    // yield the old value. Without the display variables the program also cannot open windows on
    // the tester's screen.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
        name == "QUORVEL_REGISTRY" || name == "XDG_RUNTIME_DIR") {
      continue;
    }
    environment.emplace_back(text);
  }
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  environment.push_back("QUORVEL_REGISTRY=" + folder.registry().string());
  environment.push_back("XDG_RUNTIME_DIR=" + folder.runtime().string());
  std::vector<char*> envp;
  // The pointers are taken only after the last push_back, because a growing vector moves its
  // strings and would leave them dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending means a second run with the same log name adds to the first run's text.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // File actions run in the order added, so a relative log path is still resolved in the test's
  // own working directory.
  posix_spawn_file_actions_addchdir_np(&actions, folder.root().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so a kill reaches anything the program started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose number is the child's pid, which is why Kill can signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawn returns the error number itself, so the message uses result and not errno.
  const int result = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    pid_ = -1;
    *error = "start " + program + ": " + std::strerror(result);
    return false;
  }
  return true;
}

// Collecting the child gives its status once. Later calls return true and leave *status untouched,
// as they do when nothing was started.
bool QuorvelProcess::HasExited(int* status) {
  if (pid_ <= 0) return true;
  const pid_t done = ::waitpid(pid_, status, WNOHANG);
  if (done == pid_) {
    pid_ = -1;
    return true;
  }
  return false;
}

// Looks before it checks the clock, so a process that has already ended counts even with 0
// seconds. After a timeout the process is still running and still belongs to this object.
bool QuorvelProcess::WaitForExit(double seconds, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!HasExited(status)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool QuorvelProcess::Kill() {
  int status = 0;
  // While the child is not collected its pid cannot be given to another process, so the signals
  // below reach the right one.
  if (HasExited(&status)) return false;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Ended by itself just before the signal: then it was not killed.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// *content changes only when both reads succeed; after a failure it keeps what it held.
platform::Status ReadIndexContent(const std::string& database_file, IndexContent* content) {
  std::unique_ptr<platform::IndexStore> database;
  // The pairs and the sizes must come from one state of the index. A server
  // store gives that only to a reader (one snapshot for all its reads): a
  // killed indexer's last statements may still be committed by the server
  // after the kill, between the two reads.
  const platform::OpenMode mode = platform::pg::IsServerAddress(database_file)
                                      ? platform::OpenMode::kReadOnly
                                      : platform::OpenMode::kShared;
  platform::Status status = platform::OpenIndexStore(database_file, &database, mode);
  if (!status.ok()) return status;
  IndexContent read;
  std::unique_ptr<platform::Recordset> rows;
  status = database->OpenRecordset("SELECT woord, bestand FROM index",
                                   platform::RecordsetType::kSnapshot, {}, &rows);
  while (status.ok() && !rows->AtEnd()) {
    // The query gives the word first, but the pair is kept as (document, word).
    read.pairs.emplace(platform::ValueText(rows->Field(1)), platform::ValueText(rows->Field(0)));
    // Counts rows, while the set drops repeats; the difference between the two reveals pairs
    // stored twice.
    ++read.pair_rows;
    status = rows->MoveNext();
  }
  rows.reset();
  if (status.ok()) {
    status = database->OpenRecordset("SELECT bestand, grootte FROM inhoud",
                                     platform::RecordsetType::kSnapshot, {}, &rows);
  }
  while (status.ok() && !rows->AtEnd()) {
    read.sizes[platform::ValueText(rows->Field(0))] = platform::ValueText(rows->Field(1));
    status = rows->MoveNext();
  }
  rows.reset();
  if (status.ok()) *content = std::move(read);
  return status;
}

// The crosstab has one row per document, and the pattern is meant to match every word. Unlike
// ReadIndexContent, this clears *found at once and may leave it partly filled on failure, so check
// the status first.
platform::Status SearchAll(platform::IndexStore& store, WordsByDocument* found) {
  std::unique_ptr<platform::Crosstab> crosstab;
  platform::Status status = store.OpenCrosstab(
      "TRANSFORM First(Index.woord) AS FirstOfwoord SELECT index.bestand From [Index] "
      "Where (( woord LIKE '**') ) GROUP BY index.bestand ORDER BY index.bestand "
      "PIVOT index.woord",
      &crosstab);
  found->clear();
  while (status.ok() && !crosstab->AtEnd()) {
    for (const std::string& word : crosstab->RowValues()) (*found)[crosstab->RowHeading()].insert(word);
    status = crosstab->MoveNext();
  }
  return status;
}

// Brings index content into the shape SearchAll returns, so the two can be compared directly. A
// document without pairs gets no entry.
WordsByDocument WordsOf(const IndexContent& content) {
  WordsByDocument words;
  for (const auto& [bestand, woord] : content.pairs) words[bestand].insert(woord);
  return words;
}

// Returns nullopt when the store cannot be opened or read, which keeps that apart from the 0 of an
// empty index. AtEnd is reached only after a successful open, when rows is set.
std::optional<long> DocumentCount(const std::string& database_file) {
  std::unique_ptr<platform::IndexStore> database;
  if (!platform::OpenIndexStore(database_file, &database).ok()) return std::nullopt;
  std::unique_ptr<platform::Recordset> rows;
  if (!database
           ->OpenRecordset("SELECT Count(*) FROM inhoud", platform::RecordsetType::kSnapshot, {},
                           &rows)
           .ok() ||
      rows->AtEnd()) {
    return std::nullopt;
  }
  return std::stol(platform::ValueText(rows->Field(0)));
}

namespace {

std::map<std::string, std::set<std::string>> PairsByDocument(const IndexContent& content) {
  std::map<std::string, std::set<std::string>> documents;
  for (const auto& [bestand, woord] : content.pairs) documents[bestand].insert(woord);
  return documents;
}

}  // namespace

// A recorded size stands for a document read in full, so its pairs must equal the reference's.
// With complete false, as for a run that was stopped, documents may be absent, but those present
// are held to the same rule.
std::vector<std::string> IndexFaults(const IndexContent& got, const IndexContent& reference,
                                     bool complete) {
  std::vector<std::string> faults;
  const auto got_pairs = PairsByDocument(got);
  const auto reference_pairs = PairsByDocument(reference);
  // A document with a size but no words has no entry in the map; the empty set lets it compare
  // equal.
  const auto pairs_of = [](const auto& documents, const std::string& bestand) {
    const auto found = documents.find(bestand);
    return found == documents.end() ? std::set<std::string>() : found->second;
  };
  // Ten rows with eight distinct pairs report 2; a pair stored three times counts as 2 as well.
  if (got.pair_rows != got.pairs.size()) {
    faults.push_back(std::to_string(got.pair_rows - got.pairs.size()) + " pairs stored twice");
  }
  for (const auto& [bestand, words] : got_pairs) {
    if (got.sizes.count(bestand) == 0) {
      faults.push_back(bestand + ": " + std::to_string(words.size()) +
                       " pairs without a recorded size (read in part)");
    }
  }
  for (const auto& [bestand, size] : got.sizes) {
    const auto expected = reference.sizes.find(bestand);
    if (expected == reference.sizes.end()) {
      faults.push_back(bestand + ": recorded, but no uninterrupted run records it");
      continue;
    }
    if (expected->second != size) {
      faults.push_back(bestand + ": size " + size + " recorded, not " + expected->second);
    }
    const std::set<std::string> have = pairs_of(got_pairs, bestand);
    const std::set<std::string> want = pairs_of(reference_pairs, bestand);
    // The sets are compared but only their sizes are printed, so a message can show the same
    // number twice when the words differ.
    if (have != want) {
      faults.push_back(bestand + ": " + std::to_string(have.size()) + " pairs recorded, not the " +
                       std::to_string(want.size()) + " of an uninterrupted run");
    }
  }
  if (complete) {
    for (const auto& [bestand, size] : reference.sizes) {
      if (got.sizes.count(bestand) == 0) faults.push_back(bestand + ": missing from the index");
    }
  }
  return faults;
}

// For a run over an index that already existed: each document must be wholly as the earlier or
// wholly as the later content has it, though different documents may follow different ones. A new
// size beside old pairs matches neither and is reported.
std::vector<std::string> MixedIndexFaults(const IndexContent& got, const IndexContent& earlier,
                                          const IndexContent& later) {
  std::vector<std::string> faults;
  if (got.pair_rows != got.pairs.size()) {
    faults.push_back(std::to_string(got.pair_rows - got.pairs.size()) + " pairs stored twice");
  }
  const auto got_pairs = PairsByDocument(got);
  const auto earlier_pairs = PairsByDocument(earlier);
  const auto later_pairs = PairsByDocument(later);
  std::set<std::string> documents;
  for (const IndexContent* content : {&got, &earlier, &later}) {
    for (const auto& [bestand, size] : content->sizes) documents.insert(bestand);
  }
  // Adds documents that have pairs but no size, which the loop over sizes cannot see.
  for (const auto& [bestand, words] : got_pairs) documents.insert(bestand);
  // (size, pairs) of a document in a content; nullopt when it has none.
  using State = std::optional<std::pair<std::string, std::set<std::string>>>;
  const auto state = [](const IndexContent& content, const auto& pairs, const std::string& bestand) {
    const auto size = content.sizes.find(bestand);
    const auto words = pairs.find(bestand);
    if (size == content.sizes.end() && words == pairs.end()) return State();
    return State(std::make_pair(size == content.sizes.end() ? std::string("(no size)") : size->second,
                                words == pairs.end() ? std::set<std::string>() : words->second));
  };
  for (const std::string& bestand : documents) {
    const State have = state(got, got_pairs, bestand);
    const State before = state(earlier, earlier_pairs, bestand);
    const State after = state(later, later_pairs, bestand);
    // Two empty states are equal, so a document absent here passes if either content lacks it too,
    // as when its page was removed between the runs.
    if (have == before || have == after) continue;
    // Reached only when both contents have the document, so its absence cannot be explained by
    // either.
    if (!have) {
      faults.push_back(bestand + ": missing from the index");
    } else {
      faults.push_back(bestand + ": size " + have->first + " with " +
                       std::to_string(have->second.size()) +
                       " pairs, as neither uninterrupted run left it");
    }
  }
  return faults;
}

// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True only for a normal exit with status 0 within 300 seconds. *log gets the log text, or the
// reason the start failed.
bool RunToTheEnd(const RunFolder& folder, const std::string& name, std::string* log) {
  QuorvelProcess process;
  std::string error;
  if (!process.Start(folder, folder.root() / (name + ".log"), &error)) {
    *log = error;
    return false;
  }
  int status = 0;
  const bool ended = process.WaitForExit(300, &status);
  *log = FileText(folder.root() / (name + ".log"));
  // The status means something only if the process ended. After a timeout, the destructor of
  // process kills it on return.
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> RegistryFaults(const RunFolder& folder) {
  std::vector<std::string> faults;
  std::error_code error;
  // The error_code form reports a missing or unreadable path as false instead of throwing.
  if (!std::filesystem::is_regular_file(folder.RegistryFile(), error)) {
    return {folder.RegistryFile().string() + ": missing"};
  }
  const platform::RegFile parsed =
      platform::ParseRegFile(FileText(folder.RegistryFile()), "HKEY_CURRENT_USER");
  for (const platform::RegFileProblem& problem : parsed.problems) {
    faults.push_back(folder.RegistryFile().string() + " line " + std::to_string(problem.line) +
                     ": " + problem.reason);
  }
  const platform::RegFileKey* key = parsed.FindKey(kOptionsKey);
  const platform::RegistryValue* database = key ? platform::FindValue(*key, "database") : nullptr;
  // Compares with the plain option, not the Escaped form in the file. A missing key or value
  // counts as lost, just like a changed one.
  if (database == nullptr || database->text != folder.DatabaseOption()) {
    faults.push_back(folder.RegistryFile().string() + ": the database option was lost");
  }
  return faults;
}

}  // namespace quorvel::testing
