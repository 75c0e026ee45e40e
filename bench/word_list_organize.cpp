// Times "&Organize" of the word-list window on a large index: the read of
// the distinct index words through the database layer alone, and the whole
// command in the window (read, fill both lists, labels), offscreen.
//
// Usage: word_list_organize FOLDER [PAIRS [WORDS]]
//   FOLDER  where Quorvel.mdb is made (kept: a second call with the same
//           figures reuses it) and the registry store lives
//   PAIRS   (word, document) rows of table index (default 5000000)
//   WORDS   distinct words among them (default 200000); one word in twenty
//           also appears with a capital first letter
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

#include "common/index_schema.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/word_lists.h"
#include "indexer/frmFile.h"
#include "indexer/qt_dialogs.h"
#include "indexer/qt_program_starter.h"
#include "indexer/qt_window_lists.h"
#include "platform/ascii_text.h"
#include "platform/store_factory.h"

namespace {

using quorvel::platform::IndexStore;
using quorvel::platform::Status;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  return false;
}

// The n-th word: three to ten letters, spread over the alphabet.
std::string Word(long n) {
  // The letters are the base-26 digits of a scattered number, lowest first. Word(0) has length 3
  // and value 12345, giving digits 21, 6 and 18, so "vgs". The same n gives the same word each
  // time, so callers can name a word by its number.
  std::string word;
  const int length = 3 + static_cast<int>(n % 8);
  unsigned long long value = static_cast<unsigned long long>(n) * 2654435761ull + 12345;
  for (int i = 0; i < length; ++i) {
    word += static_cast<char>('a' + value % 26);
    value /= 26;
    // Once the digits run out, a new value keeps the remaining letters from all being 'a'.
    if (value == 0) value = static_cast<unsigned long long>(n) + 7 + i;
  }
  return word;
}

bool CreateLargeIndex(const std::string& file, long pairs, long words) {
  // The program's own schema, its indexes in place before any row is added.
  if (!Check(quorvel::CreateIndexDatabase(file), "create")) return false;
  std::unique_ptr<IndexStore> database;
  if (!Check(quorvel::platform::OpenIndexStore(file, &database), "open")) return false;

  // A skewed choice of words: common words are in many documents.
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // About 250 rows fall to a document: 5000000 pairs give 20000 documents. The minimum of 1 keeps
  // `row % documents` from dividing by zero below 250 pairs.
  const long documents = std::max(1L, pairs / 250);
  if (!Check(database->BeginTrans(), "begin")) return false;
  for (long row = 0; row < pairs; ++row) {
    const double u = uniform(random);
    // The first `words` rows take each number once, in order. Later rows square a uniform number,
    // which favours low ones: u = 0.5 with 200000 words gives 50000, so about half of these rows
    // use the lowest quarter.
    long n = row < words ? row : static_cast<long>(u * u * static_cast<double>(words));
    std::string word = Word(n);
    // Rows count in blocks of `words`, and only odd blocks write capitals. With 200000 words, row
    // 40 writes word 40 in lower case (block 0), while a row from 200000 to 399999 that draws it
    // writes it capitalised.
    if (n % 20 == 0 && (row / words) % 2 == 1) word[0] = quorvel::platform::UpperCase(word[0]);
    const std::string document =
        "/srv/www/site/page" + std::to_string(row % documents) + ".htm";
    if (!Check(database->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                                 {word, document}),
               "insert")) {
      return false;
    }
    // A new transaction begins at once because the next inserts and the final commit need one
    // open. With 5000000 pairs the last batch ends on the last row, and the final transaction
    // holds only the verbodenwoord rows.
    if (row % 500000 == 499999) {
      if (!Check(database->CommitTrans(), "commit") || !Check(database->BeginTrans(), "begin")) {
        return false;
      }
      std::fprintf(stderr, "  %ld rows\n", row + 1);
    }
  }
  // The word numbers run from 0 to 193903, all below the default 200000, so with the default
  // figures these words occur in the index too.
  for (long n = 0; n < 2000; ++n) {
    if (!Check(database->Execute("INSERT INTO verbodenwoord (noway) VALUES (?)", {Word(n * 97)}),
               "insert")) {
      return false;
    }
  }
  return Check(database->CommitTrans(), "commit") && Check(database->Close(), "close");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [PAIRS [WORDS]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  const long pairs = argc > 2 ? std::atol(argv[2]) : 5000000;
  const long words = argc > 3 ? std::atol(argv[3]) : 200000;
  std::filesystem::create_directories(folder / "registry");
  ::setenv("QUORVEL_REGISTRY", (folder / "registry").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

  // The folder name carries the two figures only, so a change to Word or CreateLargeIndex shows
  // once the old folder is deleted.
  const std::string tag = std::to_string(pairs) + "-" + std::to_string(words);
  const std::filesystem::path db_folder = folder / ("index-" + tag);
  const std::string file = (db_folder / "Quorvel.mdb").string();
  if (!std::filesystem::exists(file)) {
    std::filesystem::create_directories(db_folder);
    std::fprintf(stderr, "building %s (%ld pairs, %ld words)\n", file.c_str(), pairs, words);
    const Clock::time_point start = Clock::now();
    if (!CreateLargeIndex(file, pairs, words)) return 1;
    std::fprintf(stderr, "built in %.1f s\n", SecondsSince(start));
  }

  // Qt picks its platform plugin here, so the environment must be set before. A QT_QPA_PLATFORM
  // from the caller is kept, as that setenv does not overwrite.
  QApplication app(argc, argv);
  {
    std::unique_ptr<IndexStore> database;
    if (!Check(quorvel::platform::OpenIndexStore(file, &database), "open")) return 1;
    std::vector<std::string> distinct;
    // Counts callback calls; the row figure printed below is this times kProgressRows, so it moves
    // in whole steps of that constant.
    long ticks = 0;
    const Clock::time_point start = Clock::now();
    if (!Check(quorvel::ReadIndexWords(*database, "", &distinct, [&ticks] { ++ticks; }),
               "read")) {
      return 1;
    }
    std::printf("ReadIndexWords: %zu distinct words from %ld rows in %.2f s\n", distinct.size(),
                ticks * quorvel::kProgressRows, SecondsSince(start));
    const Clock::time_point letter = Clock::now();
    if (!Check(quorvel::ReadIndexWords(*database, "S", &distinct), "read letter")) return 1;
    std::printf("ReadIndexWords S: %zu words in %.2f s\n", distinct.size(), SecondsSince(letter));
  }

  const std::unique_ptr<quorvel::Dialogs> dialogs = quorvel::MakeQtDialogs();
  const std::unique_ptr<quorvel::ProgramStarter> programs = quorvel::MakeQtProgramStarter();
  const std::unique_ptr<quorvel::WindowLists> lists = quorvel::MakeQtWindowLists();
  quorvel::ClassRegistry registry(*dialogs, *programs, *lists);
  registry.clKeyName = "Software\\TORVAK\\Quorvel\\";
  quorvel::ClassAlgemeen algemeen(*dialogs, (folder / "bench.LOG").string());
  quorvel::modQuorvel settings;
  settings.database = db_folder.string() + "/";
  // The context holds the addresses of settings, registry and algemeen, so they must outlive the
  // window.
  quorvel::ProgramContext context{&settings, &registry, &algemeen, *dialogs};
  QPointer<quorvel::frmFile> window = new quorvel::frmFile(context);
  window->show();
  // Handles the events pending from show() now, so that they do not count in the first round.
  QApplication::processEvents();
  for (int round = 1; round <= 2; ++round) {
    const Clock::time_point start = Clock::now();
    window->OrganizeLists();
    // The time is taken before the lists are looked up and counted, which keeps that work out of
    // the figure.
    const double seconds = SecondsSince(start);
    std::printf("Organize (round %d): %d words left, %d right, in %.2f s\n", round,
                window->findChild<QListWidget*>("List1")->count(),
                window->findChild<QListWidget*>("List2")->count(), seconds);
  }
  // Deleted by hand while the objects behind the context still exist. If the window has already
  // deleted itself, the QPointer is null and this does nothing.
  delete window.data();
  return 0;
}
