#include "platform/database.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ascii_text.h"
#include "platform/index/word_copy_format.h"
#include "platform/testing/database_fixture.h"
#include "platform/testing/older_index.h"
#include "platform/testing/recordset_rows.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using testing::AddRow;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// ---------------------------------------------------------------------------
// Bulk loading: the word indexes deferred while an empty index fills.

// The rows of a bulk load: documents written one transaction each through a
// table cursor, as a run writes them, with words that differ only in case.
void WriteDocuments(Database& db, int first, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::string letters = "abcdeABCDE";
  std::unique_ptr<Recordset> index;
  ASSERT_TRUE(db.OpenTable("index", &index).ok());
  for (int d = first; d < first + count; ++d) {
    ASSERT_TRUE(db.BeginTrans().ok());
    for (int w = 0; w < 40; ++w) {
      std::string word;
      const int length = 3 + static_cast<int>(random() % 3);
      for (int k = 0; k < length; ++k) word += letters[random() % letters.size()];
      ASSERT_TRUE(AddRow(*index, {{"woord", word}, {"bestand", "/doc/" + std::to_string(d)}}).ok());
    }
    ASSERT_TRUE(db.CommitTrans().ok());
  }
}

// What searches see and what the file holds besides the rows.
struct WordIndexState {
  bool word_index = false;  // the pairs can be found by word
  bool vocabulary = false;
  bool words_in_order = false;  // the words can be read in order (woord) through an index
  std::vector<std::string> counts;    // vocabulary rows, word=uses
  std::vector<std::string> expected;  // the same counted from the rows
  std::vector<std::string> layout;    // indexes and triggers of the pairs and the words
};

WordIndexState ReadWordIndexState(Database& db) {
  WordIndexState state;
  std::unique_ptr<Recordset> rs;
  EXPECT_TRUE(db.OpenRecordset("SELECT name FROM sqlite_schema WHERE type IN ('index', "
                               "'trigger') AND tbl_name IN ('pairs', 'words') ORDER BY name",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.layout = Column(*rs);
  state.word_index =
      std::find(state.layout.begin(), state.layout.end(), "pairs.word") != state.layout.end();
  state.vocabulary = db.HasWordCounts();
  EXPECT_TRUE(db.OpenRecordset("SELECT count(*) FROM pragma_index_list('words') "
                               "WHERE name = 'words.woord' AND NOT partial",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.words_in_order = Column(*rs) == std::vector<std::string>{"1"};
  if (state.vocabulary &&
      db.OpenRecordset("SELECT woord || '=' || uses FROM words ORDER BY woord COLLATE BINARY",
                       RecordsetType::kSnapshot, {}, &rs)
          .ok()) {
    state.counts = Column(*rs);
  }
  EXPECT_TRUE(db.OpenRecordset("SELECT woord || '=' || count(*) FROM index WHERE woord IS NOT "
                               "NULL GROUP BY woord COLLATE BINARY ORDER BY woord COLLATE BINARY",
                               RecordsetType::kSnapshot, {}, &rs)
                  .ok());
  state.expected = Column(*rs);
  return state;
}

const char* const kBulkCriteria[] = {
    "( woord LIKE '*abc*') ",
    "( woord LIKE '*a*') ",
    "( woord LIKE '**') ",
    "woord = 'ABC'",
    "( woord LIKE '*ABC*')  OR ( woord LIKE '*dead*') ",
    "woord LIKE '*a*' AND bestand LIKE '*1*'",
};

std::vector<CrosstabRows> Searches(Database& db) {
  std::vector<CrosstabRows> results;
  for (const char* criteria : kBulkCriteria) {
    CrosstabRows rows;
    EXPECT_TRUE(ReadCrosstab(db, SearchQuery(criteria), &rows).ok()) << criteria;
    results.push_back(std::move(rows));
  }
  return results;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

TEST_F(DatabaseTest, DeferredWordIndexesKeepSearchesRightAndComeBackWhole) {
  std::unique_ptr<Database> before = OpenSecond();  // opened with the vocabulary in place
  const WordIndexState live = ReadWordIndexState(*db_);
  ASSERT_TRUE(live.word_index && live.vocabulary && live.words_in_order);
  ASSERT_EQ(live.layout.size(), 10u);  // 4 indexes, 3 counting triggers, 3 keeping the copy

  bool deferred = false;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  EXPECT_TRUE(db_->WordIndexesDeferred());
  EXPECT_TRUE(Exists(path_ + "-bulk"));
  WriteDocuments(*db_, 0, 60, 7);

  // Meanwhile a connection opened now leaves the file as the load has it,
  // cannot start a load of its own, and every connection still finds every
  // matching row, by walking them.
  std::unique_ptr<Database> during = OpenSecond();
  const WordIndexState deferred_state = ReadWordIndexState(*during);
  EXPECT_FALSE(deferred_state.word_index);
  EXPECT_FALSE(deferred_state.vocabulary);
  EXPECT_FALSE(deferred_state.words_in_order);
  bool second = true;
  ASSERT_TRUE(during->DeferWordIndexes(&second).ok());
  EXPECT_FALSE(second);
  const std::vector<CrosstabRows> walked = Searches(*during);
  EXPECT_EQ(Searches(*before), walked);
  EXPECT_GT(walked[2].size(), 50u);
  // Nor is there a copy of the words or of the names until the end,
  // whoever closes.
  during.reset();
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM words_copy"), ElementsAre("0"));
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM names_copy"), ElementsAre("0"));
  during = OpenSecond();

  ASSERT_TRUE(db_->RestoreWordIndexes().ok());
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM words_copy"), ElementsAre("1"));
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM names_copy"), ElementsAre("1"));
  EXPECT_THAT(Outside(path_, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'names_copy_%'"),
              ElementsAre("3"));
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  for (Database* db : {db_.get(), before.get(), during.get()}) {
    const WordIndexState restored = ReadWordIndexState(*db);
    EXPECT_TRUE(restored.word_index);
    EXPECT_TRUE(restored.vocabulary);
    EXPECT_TRUE(restored.words_in_order);
    EXPECT_EQ(restored.counts, restored.expected);
    EXPECT_EQ(restored.layout, live.layout);
    EXPECT_EQ(Searches(*db), walked);
  }
  db_->UseWordCounts(false);
  EXPECT_EQ(Searches(*db_), walked);
  db_->UseWordCounts(true);

  // The triggers count again, and the run's lookup keeps its plan.
  WriteDocuments(*db_, 60, 5, 8);
  const WordIndexState after = ReadWordIndexState(*db_);
  EXPECT_EQ(after.counts, after.expected);
  EXPECT_THAT(PairLookupPlan(*db_), AllOf(HasSubstr("rowid>? AND rowid<?"), Not(HasSubstr("SCAN"))));
}

// The row count of `index` comes from the vocabulary when it is whole, and
// must be what counting the rows gives in every state of the file.
TEST_F(DatabaseTest, RowCountOfTheIndexIsTheCountOfItsRows) {
  const auto counted = [&](Database& db, const std::string& table) {
    std::unique_ptr<Recordset> rs;
    EXPECT_TRUE(db.OpenRecordset("SELECT count(*) FROM [" + table + "]", RecordsetType::kSnapshot,
                                 {}, &rs)
                    .ok());
    return std::stoll(Column(*rs, 0).at(0));
  };
  const auto expect_count = [&](Database& db, const std::string& table, const char* state) {
    std::int64_t count = -1;
    ASSERT_TRUE(db.CountRows(table, &count).ok()) << state;
    EXPECT_EQ(count, counted(db, table)) << state;
  };
  expect_count(*db_, "index", "empty");
  WriteDocuments(*db_, 0, 20, 3);
  ASSERT_TRUE(db_->Execute("INSERT INTO [index] (woord, bestand) VALUES (NULL, 'x'), ('Apple', 'x'), "
                           "('apple', 'y'), ('APPLE', 'z')")
                  .ok());
  ASSERT_TRUE(db_->HasWordCounts());
  expect_count(*db_, "index", "with the vocabulary");
  expect_count(*db_, "inhoud", "another table");
  ASSERT_TRUE(db_->Execute("DELETE FROM [index] WHERE woord = 'apple' OR bestand = 'x'").ok());
  expect_count(*db_, "index", "after deleting rows");
  db_->UseWordCounts(false);
  expect_count(*db_, "index", "counting the rows");
  db_->UseWordCounts(true);

  ASSERT_TRUE(db_->Execute("DELETE FROM [index]").ok());
  bool deferred = false;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  WriteDocuments(*db_, 0, 5, 4);
  expect_count(*db_, "index", "deferred");
  ASSERT_TRUE(db_->RestoreWordIndexes().ok());
  expect_count(*db_, "index", "restored");

  std::int64_t count = 0;
  EXPECT_FALSE(db_->CountRows("no such table", &count).ok());
}

TEST_F(DatabaseTest, WordIndexesOfAFilledIndexStayLive) {
  ASSERT_TRUE(AddPair(*db_, "cat", "/a").ok());
  bool deferred = true;
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  EXPECT_FALSE(deferred);
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  const WordIndexState state = ReadWordIndexState(*db_);
  EXPECT_TRUE(state.word_index);
  EXPECT_TRUE(state.vocabulary);
  EXPECT_EQ(state.counts, std::vector<std::string>{"cat=1"});
  ASSERT_TRUE(db_->RestoreWordIndexes().ok());  // nothing to restore

  ASSERT_TRUE(db_->Execute("Delete * FROM index").ok());
  ASSERT_TRUE(db_->BeginTrans().ok());
  EXPECT_EQ(db_->DeferWordIndexes(&deferred).number(), kNotSupported);
  EXPECT_FALSE(deferred);
  ASSERT_TRUE(db_->Rollback().ok());
  EXPECT_TRUE(ReadWordIndexState(*db_).vocabulary);

  // Closing a connection that still defers them builds them.
  ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
  ASSERT_TRUE(deferred);
  WriteDocuments(*db_, 0, 3, 9);
  ASSERT_TRUE(db_->Close().ok());
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  std::unique_ptr<Database> reopened = OpenSecond();
  const WordIndexState closed = ReadWordIndexState(*reopened);
  EXPECT_TRUE(closed.word_index);
  EXPECT_EQ(closed.counts, closed.expected);
}

// The writer remembers the numbers of the words it added. A word deleted
// meanwhile (by another connection or by a statement of its own) or rolled
// back must be added again, never be left as a pair without its word.
TEST_F(DatabaseTest, WordsThatWentSinceTheWriterAddedThemComeBack) {
  for (bool bulk : {true, false}) {
    ASSERT_TRUE(db_->Execute("Delete * FROM index").ok());
    bool deferred = false;
    if (bulk) {
      ASSERT_TRUE(db_->DeferWordIndexes(&deferred).ok());
    }
    ASSERT_EQ(deferred, bulk);
    std::unique_ptr<Database> other = OpenSecond();
    ASSERT_TRUE(db_->AddIndexPairs("/a", {"apple", "pear", "plum"}).ok());
    ASSERT_TRUE(other->DeleteIndexWord("APPLE").ok());
    ASSERT_TRUE(db_->AddIndexPairs("/b", {"apple"}).ok());
    ASSERT_TRUE(db_->Execute("DELETE FROM index WHERE woord = 'pear'").ok());
    ASSERT_TRUE(db_->AddIndexPairs("/c", {"pear"}).ok());
    ASSERT_TRUE(db_->BeginTrans().ok());
    ASSERT_TRUE(db_->AddIndexPairs("/d", {"fig"}).ok());
    ASSERT_TRUE(db_->Rollback().ok());
    ASSERT_TRUE(db_->AddIndexPairs("/e", {"fig", "plum"}).ok());
    if (bulk) {
      ASSERT_TRUE(db_->RestoreWordIndexes().ok());
    }
    std::unique_ptr<Recordset> rs;
    ASSERT_TRUE(db_->OpenRecordset("SELECT woord || bestand FROM index_rows ORDER BY pair",
                                   RecordsetType::kSnapshot, {}, &rs)
                    .ok());
    EXPECT_THAT(Column(*rs), ElementsAre("plum/a", "apple/b", "pear/c", "fig/e", "plum/e"))
        << "bulk " << bulk;
    const WordIndexState state = ReadWordIndexState(*db_);
    EXPECT_EQ(state.counts, state.expected);
  }
}

// A process killed in the middle of a bulk load leaves the file without its
// word index and vocabulary (and its lock file, no longer locked). The next
// open builds them: the rows of every committed document are found, by the
// vocabulary as by walking.
TEST_F(DatabaseTest, OpenBuildsTheWordIndexesAKilledBulkLoadLeftOut) {
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();  // no connection of this process may cross the fork
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<Database> db;
    bool deferred = false;
    if (!Database::Open(path_, &db).ok() || !db->DeferWordIndexes(&deferred).ok() || !deferred) {
      ::_exit(2);
    }
    WriteDocuments(*db, 0, 30, 11);
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(Exists(path_ + "-bulk"));

  std::unique_ptr<Database> reopened = OpenSecond();
  EXPECT_FALSE(Exists(path_ + "-bulk"));
  const WordIndexState state = ReadWordIndexState(*reopened);
  EXPECT_TRUE(state.word_index);
  EXPECT_TRUE(state.vocabulary);
  EXPECT_TRUE(state.words_in_order);
  EXPECT_FALSE(state.expected.empty());
  EXPECT_EQ(state.counts, state.expected);
  EXPECT_EQ(state.layout.size(), 10u);
  const std::vector<CrosstabRows> with = Searches(*reopened);
  EXPECT_EQ(with[2].size(), 30u);  // every committed document
  reopened->UseWordCounts(false);
  EXPECT_EQ(Searches(*reopened), with);
}

// The web search opens the file under an account that may only read it, its
// folder and its log files: the log files must outlast every writer, and the
// reading connection must never write.
TEST_F(DatabaseTest, LogFilesOutliveTheWriterAndAReadOnlyConnectionChangesNothing) {
  ASSERT_TRUE(AddPair(*db_, "garden", "/a.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "winter", "/b.htm").ok());
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();
  struct stat file {}, log {}, log_index {};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  ASSERT_EQ(::stat((path_ + "-wal").c_str(), &log), 0);
  ASSERT_EQ(::stat((path_ + "-shm").c_str(), &log_index), 0);
  EXPECT_EQ(log.st_size, 0);  // checkpointed on close, only emptied
  EXPECT_EQ(log.st_mode & 0777, file.st_mode & 0777);
  EXPECT_EQ(log_index.st_mode & 0777, file.st_mode & 0777);
  const std::string before = testing::Slurp(path_);

  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path_, &reader, OpenMode::kReadOnly).ok());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden"))));
  const Status write = AddPair(*reader, "summer", "/c.htm");
  EXPECT_EQ(write.number(), kEngineErrorBase + 8) << write.ToString();
  ASSERT_TRUE(reader->Close().ok());

  // The reader is the files' owner here, and could have deleted them.
  EXPECT_TRUE(Exists(path_ + "-wal"));
  EXPECT_TRUE(Exists(path_ + "-shm"));
  EXPECT_EQ(testing::Slurp(path_), before);
  EXPECT_EQ(testing::Slurp(path_ + "-wal"), "");
}

// An outside program that closes the file last (the sqlite3 shell) copies
// the log into the file and removes the log and its index.
void CloseAsAnOutsideToolDoes(const std::string& path) {
  RawSql(path, "SELECT count(*) FROM \"index\";");
  ASSERT_FALSE(Exists(path + "-wal"));
  ASSERT_FALSE(Exists(path + "-shm"));
}

TEST_F(DatabaseTest, ReadOnlyConnectionReadsAFileWhoseLogAnOutsideToolRemovedAndMakesNothing) {
  ASSERT_TRUE(AddPair(*db_, "garden", "/a.htm").ok());
  ASSERT_TRUE(AddPair(*db_, "winter", "/b.htm").ok());
  ASSERT_TRUE(db_->Close().ok());
  db_.reset();
  CloseAsAnOutsideToolDoes(path_);
  const std::vector<std::string> entries = FolderEntries(folder_.path());
  const std::string before = testing::Slurp(path_);

  std::unique_ptr<Database> reader;
  ASSERT_TRUE(Database::Open(path_, &reader, OpenMode::kReadOnly).ok());
  EXPECT_TRUE(reader->ReadsMainFileAlone());
  CrosstabRows rows;
  ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
  EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden"))));
  EXPECT_TRUE(reader->ConfirmRead().ok());
  const Status write = AddPair(*reader, "summer", "/c.htm");
  EXPECT_EQ(write.number(), kEngineErrorBase + 8) << write.ToString();
  ASSERT_TRUE(reader->Close().ok());

  EXPECT_EQ(FolderEntries(folder_.path()), entries);
  EXPECT_EQ(testing::Slurp(path_), before);
}

// The file is read alone through a URI of its path: names that mean
// something in a URI, and a path relative to the current folder (an empty
// `database` option), open the very file.
TEST(DatabaseReadAloneTest, AFileOfAnyNameIsReadWithoutItsLog) {
  testing::TempFolder folder("database");
  const std::filesystem::path previous = std::filesystem::current_path();
  for (const char* name : {"plain", "hash#1", "query?immutable=0&x", "percent%41", "relative"}) {
    const std::filesystem::path where = folder.path() / name;
    std::filesystem::create_directories(where);
    const bool relative = std::string(name) == "relative";
    const std::string path = relative ? "Quorvel.mdb" : (where / "Quorvel.mdb").string();
    if (relative) std::filesystem::current_path(where);
    {
      std::unique_ptr<Database> db;
      ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok()) << name;
      ASSERT_TRUE(MakeIndexSchema(*db).ok());
      ASSERT_TRUE(db->AddIndexPairs(std::string("/") + name, {"garden"}).ok());
    }
    CloseAsAnOutsideToolDoes(path);
    std::unique_ptr<Database> reader;
    const Status opened = Database::Open(path, &reader, OpenMode::kReadOnly);
    ASSERT_TRUE(opened.ok()) << name << ": " << opened.ToString();
    EXPECT_TRUE(reader->ReadsMainFileAlone()) << name;
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
    EXPECT_THAT(rows, ElementsAre(Pair(std::string("/") + name, ElementsAre("garden")))) << name;
    EXPECT_TRUE(reader->ConfirmRead().ok()) << name;
    reader.reset();
    EXPECT_THAT(FolderEntries(where), ElementsAre("Quorvel.mdb")) << name;
    std::filesystem::current_path(previous);
  }
}

// A writer that starts while a reader reads the file without its log: the
// reader learns that what it read may not hold, and the writer's log stays
// in place for the next read, which sees the writer's rows.
TEST(DatabaseReadAloneTest, AWriterDuringTheReadIsToldAndItsLogKeptForTheNextRead) {
  const struct {
    const char* writer;
    std::function<void(const std::string& path)> write;
  } kWriters[] = {
      {"an outside tool that copies its log into the file and closes it last",
       [](const std::string& path) {
         RawSql(path,
                "INSERT INTO \"index\"(woord, bestand) VALUES ('garden', '/c.htm');"
                "PRAGMA wal_checkpoint(TRUNCATE);");
       }},
      {"a run of this layer",
       [](const std::string& path) {
         std::unique_ptr<Database> writer;
         ASSERT_TRUE(Database::Open(path, &writer).ok());
         ASSERT_TRUE(writer->AddIndexPairs("/c.htm", {"garden"}).ok());
         ASSERT_TRUE(writer->Close().ok());
       }},
  };
  for (const auto& c : kWriters) {
    testing::TempFolder folder("database");
    const std::string path = folder.File("Quorvel.mdb");
    {
      std::unique_ptr<Database> db;
      ASSERT_TRUE(Database::Create(path, kLocale, 32, &db).ok());
      ASSERT_TRUE(MakeIndexSchema(*db).ok());
      ASSERT_TRUE(db->AddIndexPairs("/a.htm", {"garden"}).ok());
      ASSERT_TRUE(db->AddIndexPairs("/b.htm", {"garden"}).ok());
    }
    CloseAsAnOutsideToolDoes(path);

    std::unique_ptr<Database> reader;
    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok()) << c.writer;
    ASSERT_TRUE(reader->ReadsMainFileAlone()) << c.writer;
    std::unique_ptr<Crosstab> crosstab;
    ASSERT_TRUE(reader->OpenCrosstab(SearchQuery("( woord LIKE '*garden*') "), &crosstab).ok());
    ASSERT_FALSE(crosstab->AtEnd());
    EXPECT_TRUE(reader->ConfirmRead().ok()) << c.writer;
    c.write(path);
    EXPECT_TRUE(Exists(path + "-wal")) << c.writer << ": its log was removed during the read";
    EXPECT_EQ(reader->ConfirmRead().number(), kChangedWhileRead) << c.writer;
    crosstab.reset();
    ASSERT_TRUE(reader->Close().ok());

    ASSERT_TRUE(Database::Open(path, &reader, OpenMode::kReadOnly).ok()) << c.writer;
    EXPECT_FALSE(reader->ReadsMainFileAlone()) << c.writer;
    CrosstabRows rows;
    ASSERT_TRUE(ReadCrosstab(*reader, SearchQuery("( woord LIKE '*garden*') "), &rows).ok());
    EXPECT_THAT(rows, ElementsAre(Pair("/a.htm", ElementsAre("garden")),
                                  Pair("/b.htm", ElementsAre("garden")),
                                  Pair("/c.htm", ElementsAre("garden"))))
        << c.writer;
    EXPECT_TRUE(reader->ConfirmRead().ok()) << c.writer;
  }
}

}  // namespace
}  // namespace quorvel::platform
