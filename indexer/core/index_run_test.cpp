#include "indexer/core/index_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "common/search_criteria.h"
#include "indexer/core/index_database.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/line_reader.h"
#include "indexer/core/line_rules.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "platform/ascii_text.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/failure_numbers.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every row `sql` selects, each field as text.
std::vector<std::vector<std::string>> Select(platform::Database& db, const std::string& sql) {
  std::unique_ptr<platform::Recordset> rows;
  const platform::Status status =
      db.OpenRecordset(sql, platform::RecordsetType::kSnapshot, {}, &rows);
  EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
  std::vector<std::vector<std::string>> result;
  while (status.ok() && !rows->AtEnd()) {
    std::vector<std::string> row;
    for (int i = 0; i < rows->FieldCount(); ++i) row.push_back(platform::ValueText(rows->Field(i)));
    result.push_back(std::move(row));
    if (!rows->MoveNext().ok()) break;
  }
  return result;
}

// A fresh index database and document folder per test, with the run's
// connection, its rsIndex cursor and the writer on them.
class IndexRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_file_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(CreateIndexDatabase(database_file_).ok());
    Reopen();
    settings_.goahead = "htm,html,txt";
    settings_.ParseExtensionList();
    settings_.nofiles = "draft.htm";
    settings_.ParseIgnoredFileList();
    settings_.http = "http://own.example/";
  }

  void Reopen() {
    writer_.reset();
    rs_index_.reset();
    db_.reset();
    ASSERT_TRUE(platform::Database::Open(database_file_, &db_).ok());
    ASSERT_TRUE(db_->OpenTable("index", &rs_index_).ok());
    writer_ = std::make_unique<IndexWriter>(db_.get());
  }

  std::string Doc(const std::string& name, const std::string& content) {
    folder_.Write("docs/" + name, content);
    return folder_.File("docs/" + name);
  }

  static MeasuredFile Measured(const std::string& path) {
    MeasuredFile file;
    EXPECT_TRUE(MeasureFile(path, &file).ok()) << path;
    return file;
  }

  // The run's root folder, which holds every document of the test.
  std::string Root() const { return folder_.path().string(); }
  platform::FolderTree& Tree() {
    if (!tree_) tree_ = platform::FileSystem::Default().OpenFolderTree(Root());
    return *tree_;
  }

  ReadSummary Run(const std::vector<std::string>& run_list) {
    links_.clear();
    return ReadDocuments(Root(), run_list, settings_, *writer_, {}, &links_);
  }

  // Rows as another connection sees them (committed rows only).
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::unique_ptr<platform::Database> reader;
    EXPECT_TRUE(platform::Database::Open(database_file_, &reader).ok());
    return reader ? Select(*reader, sql) : std::vector<std::vector<std::string>>{};
  }

  Pairs IndexPairs() {
    Pairs pairs;
    for (const auto& row : Rows("SELECT woord, bestand FROM index_rows ORDER BY pair")) {
      pairs.emplace_back(row[0], row[1]);
    }
    return pairs;
  }

  std::vector<std::string> WordsOf(const std::string& path) {
    std::vector<std::string> words;
    for (const auto& [word, bestand] : IndexPairs()) {
      if (bestand == path) words.push_back(word);
    }
    return words;
  }

  Pairs Sizes() {
    Pairs sizes;
    for (const auto& row : Rows("SELECT bestand, grootte FROM inhoud ORDER BY rowid")) {
      sizes.emplace_back(row[0], row[1]);
    }
    return sizes;
  }

  void Ignore(const std::string& word) {
    ASSERT_TRUE(db_->Execute("INSERT INTO verbodenwoord (noway) VALUES (?)", {word}).ok());
  }

  testing::TempFolder folder_;
  std::unique_ptr<platform::FolderTree> tree_;
  std::string database_file_;
  std::unique_ptr<platform::Database> db_;
  std::unique_ptr<platform::Recordset> rs_index_;
  std::unique_ptr<IndexWriter> writer_;
  modQuorvel settings_;
  std::vector<LinkRecord> links_;
};

TEST_F(IndexRunTest, StoresEachPairOnceWithTheCaseFirstMet) {
  const std::string doc = Doc("hello.htm", "Hello, world; HELLO 42times");
  const ReadSummary summary = Run({doc});
  EXPECT_EQ(summary.read, 1u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("Hello", "world", "times"));
  EXPECT_THAT(Sizes(), ElementsAre(Pair(doc, "27")));
  EXPECT_THAT(links_, IsEmpty());
}

TEST_F(IndexRunTest, ShortWordsAreNeverStoredAndMarkupIsText) {
  const std::string doc = Doc("short.txt", "a an is the\r\n<b>one&nbsp;two</b>\r\n");
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("the", "one", "nbsp", "two"));
}

TEST_F(IndexRunTest, IgnoreListBarsWordsInAnyCase) {
  Ignore("NBSP");
  Ignore("the");
  const std::string doc = Doc("page.htm", "The cat&nbsp;sat\nTHE end");
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("cat", "sat", "end"));
}

TEST_F(IndexRunTest, LinkLinesGiveRecordsAndNoWords) {
  // One line with another site's link: no words at all, one record.
  const std::string one = Doc("one.htm", "<a href=\"http://other.example/x.htm\">Other site</a>");
  // Two links on one line make one record; "http" without "http://" an
  // empty one; a line with the own address is cut into words.
  const std::string mixed = Doc("mixed.htm",
                                "first http://a.example/p.htm and http://b.example/\n"
                                "see https://secure.example/ too\n"
                                "home is http://own.example/index.htm here\n");
  Run({one, mixed});
  EXPECT_THAT(WordsOf(one), IsEmpty());
  EXPECT_THAT(WordsOf(mixed), ElementsAre("home", "http", "own", "example", "index", "htm", "here"));
  ASSERT_EQ(links_.size(), 3u);
  EXPECT_EQ(links_[0].LinkUrl, "http://other.example/x.htm\">Other site</");
  EXPECT_EQ(links_[0].LinkSource, one);
  EXPECT_EQ(links_[1].LinkUrl, "http://a.example/p.htm and http://b.example/");
  EXPECT_EQ(links_[1].LinkSource, mixed);
  EXPECT_EQ(links_[2].LinkUrl, "");
  // A document of link lines is still read: its size is recorded.
  EXPECT_EQ(Sizes().size(), 2u);
}

TEST_F(IndexRunTest, EmptyOwnAddressCollectsNoLinks) {
  settings_.http.clear();
  const std::string doc = Doc("links.htm", "visit http://other.example/page.htm now");
  Run({doc});
  EXPECT_THAT(links_, IsEmpty());
  EXPECT_THAT(WordsOf(doc), ElementsAre("visit", "http", "other", "example", "page", "htm", "now"));
}

// Sets the modification time of `path` to that of `like`.
void SameTime(const std::string& path, const std::string& like) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(like));
}

TEST_F(IndexRunTest, OnlySizeAndTimeAsRecordedLeaveADocumentUnreadAndAChangeReplacesItsWords) {
  const std::string doc = Doc("page.htm", "apple banana");
  folder_.Write("stamp", "");
  SameTime(folder_.File("stamp"), doc);
  Run({doc});
  // Same size and time, other words: not opened, the old rows stay.
  Doc("page.htm", "cherry grape");
  SameTime(doc, folder_.File("stamp"));
  ReadSummary summary = Run({doc});
  EXPECT_EQ(summary.unchanged, 1u);
  EXPECT_EQ(summary.read, 0u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("apple", "banana"));
  // Same size, another time: read, and its words are the new ones only.
  std::filesystem::last_write_time(
      doc, std::filesystem::last_write_time(doc) + std::chrono::seconds(5));
  summary = Run({doc});
  EXPECT_EQ(summary.read, 1u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("cherry", "grape"));
  // Another size: read; words it no longer holds are gone from the index.
  Doc("page.htm", "cherry banana melon");
  summary = Run({doc});
  EXPECT_EQ(summary.read, 1u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("cherry", "banana", "melon"));
  EXPECT_THAT(Sizes(), ElementsAre(Pair(doc, "19")));
  // Words that no document holds any more leave the vocabulary too.
  EXPECT_THAT(Rows("SELECT woord FROM words WHERE woord = 'grape' OR woord = 'apple'"), IsEmpty());
  // And then nothing has changed.
  EXPECT_EQ(Run({doc}).unchanged, 1u);
}

// Files read before the index kept times are read once more, and the time
// goes beside the document, not into inhoud.
TEST_F(IndexRunTest, TimeIsKeptBesideTheDocumentAndAFileWithoutTimesIsGivenThem) {
  const std::string doc = Doc("page.htm", "apple banana");
  const std::string empty = Doc("empty.htm", "");
  Run({doc, empty});
  const auto recorded = Rows("SELECT bestand, modified FROM documents ORDER BY number");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0][0], doc);
  EXPECT_EQ(recorded[1][0], empty);  // a document without a word has its time as well
  struct stat info;
  ASSERT_EQ(::stat(doc.c_str(), &info), 0);
  EXPECT_EQ(recorded[0][1], std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec));
  EXPECT_EQ(Rows("SELECT * FROM inhoud").front().size(), 2u);

  // A file of the layout before the times: opened, it gets the column; its
  // documents have no time, so they are read again once.
  writer_.reset();
  rs_index_.reset();
  ASSERT_TRUE(db_->Execute("ALTER TABLE documents DROP COLUMN modified").ok());
  db_.reset();
  Reopen();
  EXPECT_EQ(Rows("SELECT count(*) FROM pragma_table_info('documents') WHERE name = 'modified'"),
            (std::vector<std::vector<std::string>>{{"1"}}));
  ReadSummary summary = Run({doc, empty});
  EXPECT_EQ(summary.read, 2u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("apple", "banana"));
  EXPECT_EQ(Run({doc, empty}).unchanged, 2u);
}

// The read-ahead is given the recorded files as the reading starts; the
// writer's commits after that update its own copy, not the one given out.
TEST_F(IndexRunTest, SizesGivenOutKeepTheirValuesWhileCommitsUpdateTheWriters) {
  const std::string old_doc = Doc("old.htm", "apple banana");
  Run({old_doc});
  const std::string new_doc = Doc("new.htm", "cherry");
  writer_->StartReading();
  const auto given = writer_->Recorded();
  ASSERT_NE(given, nullptr);
  MeasuredFile file;
  bool must_read = false;
  ASSERT_TRUE(writer_->IsNewOrChangedFile(new_doc, &file, &must_read).ok());
  ASSERT_TRUE(must_read);
  ASSERT_TRUE(ReadDocument(Tree(), new_doc, file, settings_.http, *writer_, &links_).ok());

  EXPECT_EQ(given->files.size(), 1u);
  EXPECT_EQ(given->files.count(new_doc), 0u);
  EXPECT_EQ(given->files.at(old_doc).size, 12);
  const auto now = writer_->Recorded();
  EXPECT_EQ(now->files.at(new_doc).size, 6);
  EXPECT_EQ(now->files.at(new_doc).modified, file.modified);
  EXPECT_EQ(now->files.at(old_doc).size, 12);
  // The writer's own checks see the commit.
  ASSERT_TRUE(writer_->IsNewOrChangedFile(new_doc, &file, &must_read).ok());
  EXPECT_FALSE(must_read);
  (void)writer_->FinishReading();
  // Outside a run the writer asks the tables, with the same answer.
  ASSERT_TRUE(writer_->IsNewOrChangedFile(new_doc, &file, &must_read).ok());
  EXPECT_FALSE(must_read);
  std::filesystem::last_write_time(
      new_doc, std::filesystem::last_write_time(new_doc) + std::chrono::seconds(1));
  ASSERT_TRUE(writer_->IsNewOrChangedFile(new_doc, &file, &must_read).ok());
  EXPECT_TRUE(must_read);
}

TEST_F(IndexRunTest, OnlyListedAndNotIgnoredFilesAreRead) {
  const std::string listed = Doc("page.HTML", "listed words");
  const std::string other = Doc("image.gif", "GIF89a binary words");
  const std::string ignored = Doc("draft.htm", "secret words");
  const std::string no_dot = Doc("README", "plain words");
  Run({listed, other, ignored, no_dot});
  EXPECT_THAT(Sizes(), ElementsAre(Pair(listed, "12")));

  settings_.goahead.clear();
  settings_.ParseExtensionList();
  const std::string later = Doc("later.htm", "never read");
  EXPECT_EQ(Run({later}).read, 0u);
  EXPECT_THAT(WordsOf(later), IsEmpty());
}

TEST_F(IndexRunTest, VanishedAndUnreadableDocumentsLeaveNothingAndAreTriedAgain) {
  const std::string gone = folder_.File("docs/gone.htm");
  // A folder where a document was listed: it cannot be read.
  folder_.Write("docs/folder.htm/inside.txt", "x");
  const std::string unreadable = folder_.File("docs/folder.htm");
  const std::string good = Doc("good.htm", "good words");
  const ReadSummary summary = Run({gone, unreadable, good});
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(summary.read, 1u);
  EXPECT_THAT(Sizes(), ElementsAre(Pair(good, "10")));
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("good", good), Pair("words", good)));

  // Once it can be read, the next run reads it: its size was never recorded.
  std::filesystem::remove_all(unreadable);
  folder_.Write("docs/folder.htm", "readable now");
  EXPECT_EQ(Run({gone, unreadable, good}).read, 1u);
  EXPECT_THAT(WordsOf(unreadable), ElementsAre("readable", "now"));
}

TEST_F(IndexRunTest, DocumentThatCannotBeMeasuredIsPassedOverAndReadNextRun) {
  const std::string first = Doc("first.htm", "first words");
  const std::string second = Doc("second.htm", "second words");
  testing::FaultyFileSystem faulty;
  writer_ = std::make_unique<IndexWriter>(db_.get(), faulty);
  MeasuredFile file;
  bool must_read = true;
  faulty.FailMeasuresFrom(1);
  const platform::Status measured = writer_->IsNewOrChangedFile(first, &file, &must_read);
  EXPECT_EQ(measured.number(), platform::kDeviceIoError);
  EXPECT_EQ(measured.description(), "measure " + first + ": Input/output error");
  EXPECT_FALSE(must_read);

  // Every measure fails from here: with and without sizes recorded, each
  // document is a failure, nothing of it is stored, and the run goes on.
  for (int run = 0; run < 2; ++run) {
    const ReadSummary summary = Run({first, second});
    EXPECT_EQ(summary.failed, 2u) << run;
    EXPECT_EQ(summary.read, 0u) << run;
    EXPECT_TRUE(summary.store_failure.ok()) << run;
    EXPECT_THAT(Sizes(), IsEmpty()) << run;
  }
  EXPECT_GE(faulty.measures(), 5);

  faulty.FailMeasuresFrom(0);
  EXPECT_EQ(Run({first, second}).read, 2u);
  EXPECT_THAT(Sizes(), ElementsAre(Pair(first, "11"), Pair(second, "12")));
}

TEST_F(IndexRunTest, OnlyAFileThatIsGoneOrAFolderNowIsDroppedWhenMeasuringFails) {
  const std::string root = folder_.File("docs");
  const std::string kept = Doc("kept.htm", "kept words");
  testing::FaultyFileSystem faulty;
  writer_ = std::make_unique<IndexWriter>(db_.get(), faulty);

  // What the system says of a document decides: missing (or below a file)
  // is gone; no permission, a bad disk or too many open files may pass.
  struct DropCase {
    int error;
    std::size_t dropped;
  };
  const DropCase cases[] = {{EACCES, 0}, {EIO, 0}, {EMFILE, 0}, {ENOTDIR, 1}, {ENOENT, 1}};
  for (const DropCase& c : cases) {
    faulty.FailMeasuresFrom(0);
    Run({kept});
    ASSERT_EQ(Sizes().size(), 1u) << "errno " << c.error;
    faulty.FailMeasuresFrom(1, c.error);
    std::size_t dropped = 9;
    ASSERT_TRUE(DropVanishedDocuments(root, -1, settings_, *writer_, &dropped).ok());
    EXPECT_EQ(dropped, c.dropped) << "errno " << c.error;
    EXPECT_EQ(Sizes().size(), 1u - c.dropped) << "errno " << c.error;
  }

  // A root that cannot be listed drops nothing, whatever measuring says.
  faulty.FailMeasuresFrom(0);
  Run({kept});
  faulty.FailMeasuresFrom(1, ENOENT);
  faulty.FailListingsFrom(1);
  std::size_t dropped = 9;
  ASSERT_TRUE(DropVanishedDocuments(root, -1, settings_, *writer_, &dropped).ok());
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(Sizes().size(), 1u);
}

TEST_F(IndexRunTest, BinaryFilesAreJustBytes) {
  std::string bytes("\x7f" "ELF\x02\x01\x01", 7);
  bytes += std::string("\0\0\0libc\0main\xff\xfeZ\x80word", 21);
  const std::string doc = Doc("program.txt", bytes);
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("ELF", "libc", "main", "word"));
}

TEST_F(IndexRunTest, TenMegabyteLineIsReadWhole) {
  std::string line;
  line.reserve(10 * 1024 * 1024 + 16);
  while (line.size() < 10 * 1024 * 1024) line += "filler ";
  line += "lastword";
  const std::string doc = Doc("huge.txt", "first line\n" + line + "\n");
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("first", "line", "filler", "lastword"));
}

// A line past the reader's bound is judged piece by piece: the pieces around
// the one that holds the link are cut into words, and the link ends with its
// piece instead of running on for megabytes.
TEST_F(IndexRunTest, LineLongerThanAPieceIsJudgedPieceByPiece) {
  std::string line;
  while (line.size() < 3 * LineReader::kMaxPieceBytes / 2) line += "alpha ";
  line += "<a href=\"http://elsewhere.example/x.htm\">";
  while (line.size() < 3 * LineReader::kMaxPieceBytes) line += "omega ";
  const std::string doc = Doc("minified.htm", line);
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("alpha", "omega"));
  ASSERT_EQ(links_.size(), 1u);
  EXPECT_TRUE(links_[0].LinkUrl.starts_with("http://elsewhere.example/x.htm\">omega omega"));
  EXPECT_LT(links_[0].LinkUrl.size(), LineReader::kMaxPieceBytes);
}

TEST_F(IndexRunTest, OddNamesAreStoredByteForByteAndCaseCounts) {
  const std::string blank = Doc("with blank.htm", "alpha");
  const std::string quote = Doc("it's \"quoted\".htm", "beta");
  const std::string bytes = Doc("caf\xe9.htm", "gamma");
  const std::string upper = Doc("Case.htm", "delta one");
  const std::string lower = Doc("case.htm", "delta");
  Run({blank, quote, bytes, upper, lower});
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("alpha", blank), Pair("beta", quote),
                                        Pair("gamma", bytes), Pair("delta", upper),
                                        Pair("one", upper), Pair("delta", lower)));
  EXPECT_THAT(Sizes(), ElementsAre(Pair(blank, "5"), Pair(quote, "4"), Pair(bytes, "5"),
                                   Pair(upper, "9"), Pair(lower, "5")));
}

TEST_F(IndexRunTest, IgnoreListChangesTakeEffectAtTheNextDocument) {
  const std::string first = Doc("first.htm", "orange lemon");
  const std::string second = Doc("second.htm", "orange lemon");
  const std::string third = Doc("third.htm", "orange lemon");
  ASSERT_TRUE(writer_->OpenIgnoreList().ok());
  std::vector<LinkRecord> links;
  int position = 0;
  ReadDocuments(Root(), {first, second, third}, settings_, *writer_,
                [&](std::size_t at, std::size_t) {
                  position = static_cast<int>(at);
                  if (at == 1) {
                    // Another window's connection adds a word, once the
                    // documents stored so far are committed (as the window
                    // commits them before its events run).
                    EXPECT_TRUE(writer_->CommitBatch().ok());
                    std::unique_ptr<platform::Database> other;
                    EXPECT_TRUE(platform::Database::Open(database_file_, &other).ok());
                    EXPECT_TRUE(other->Execute("INSERT INTO verbodenwoord (noway) VALUES ('Orange')").ok());
                  }
                  if (at == 2) {
                    // This process's own ignore-list window adds one.
                    Ignore("LEMON");
                    NoteIgnoreListChanged();
                  }
                  return true;
                },
                &links);
  EXPECT_EQ(position, 2);
  EXPECT_THAT(WordsOf(first), ElementsAre("orange", "lemon"));
  EXPECT_THAT(WordsOf(second), ElementsAre("lemon"));
  EXPECT_THAT(WordsOf(third), IsEmpty());
}

TEST_F(IndexRunTest, StoppingBeforeAnEntryEndsTheReading) {
  const std::string first = Doc("first.htm", "kept");
  const std::string second = Doc("second.htm", "never");
  std::vector<LinkRecord> links;
  const ReadSummary summary = ReadDocuments(
      Root(), {first, second}, settings_, *writer_, [](std::size_t at, std::size_t) { return at == 0; },
      &links);
  EXPECT_TRUE(summary.stopped);
  EXPECT_THAT(Sizes(), ElementsAre(Pair(first, "4")));
}

TEST_F(IndexRunTest, FetchedPagesKeepTheirOwnPairs) {
  // The link check writes words under URLs, switching between references.
  ASSERT_TRUE(writer_->WriteWord("Alpha", "http://a.example/").ok());
  ASSERT_TRUE(writer_->WriteWord("alpha", "http://b.example/").ok());
  ASSERT_TRUE(writer_->WriteWord("ALPHA", "http://a.example/").ok());
  ASSERT_TRUE(writer_->WriteWord("ab", "http://a.example/").ok());
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("Alpha", "http://a.example/"),
                                        Pair("alpha", "http://b.example/")));
}

// Documents are committed several at a time: other connections see none of
// a batch until it commits, then every document of it whole, with its size;
// one abandoned inside the batch takes nothing of the others with it.
TEST_F(IndexRunTest, DocumentsOfABatchReachOtherConnectionsTogetherAndWhole) {
  const std::string first = Doc("first.htm", "apple cherry");
  const std::string half = Doc("half.htm", "never kept");
  const std::string second = Doc("second.htm", "banana plum");
  writer_->SetCommitInterval(std::chrono::hours(1));
  std::vector<LinkRecord> links;
  ASSERT_TRUE(ReadDocument(Tree(), first, Measured(first), settings_.http, *writer_, &links).ok());
  ASSERT_TRUE(writer_->BeginDocument(half).ok());
  ASSERT_TRUE(writer_->WriteWord("partial", half).ok());
  writer_->AbandonDocument();
  ASSERT_TRUE(ReadDocument(Tree(), second, Measured(second), settings_.http, *writer_, &links).ok());
  EXPECT_THAT(Sizes(), IsEmpty());
  EXPECT_THAT(IndexPairs(), IsEmpty());

  ASSERT_TRUE(writer_->CommitBatch().ok());
  EXPECT_THAT(Sizes(), ElementsAre(Pair(first, "12"), Pair(second, "11")));
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("apple", first), Pair("cherry", first),
                                        Pair("banana", second), Pair("plum", second)));

  // Past the interval each document commits at once; a whole reading
  // commits its last documents before it returns, however long the interval.
  writer_->SetCommitInterval(std::chrono::steady_clock::duration::zero());
  Doc("first.htm", "apple cherry melon");
  ASSERT_TRUE(ReadDocument(Tree(), first, Measured(first), settings_.http, *writer_, &links).ok());
  EXPECT_THAT(WordsOf(first), ElementsAre("apple", "cherry", "melon"));
  writer_->SetCommitInterval(std::chrono::hours(1));
  Doc("second.htm", "grape");
  EXPECT_EQ(Run({first, second}).read, 1u);
  EXPECT_THAT(WordsOf(second), ElementsAre("grape"));
  EXPECT_FALSE(db_->BatchOpen());
}

// When the engine rolls a batch back by itself, the documents committed into
// it before are gone too: the reading ends with the refusal, none of them is
// recorded as read, and the next run reads them all.
TEST_F(IndexRunTest, ABatchTheDatabaseRollsBackFailsTheRunAndItsDocumentsAreReadAgain) {
  const std::string first = Doc("first.htm", "apple cherry");
  const std::string second = Doc("second.htm", "banana plum");
  const std::string third = Doc("third.htm", "poison melon");
  const std::string fourth = Doc("fourth.htm", "grape");
  writer_->SetCommitInterval(std::chrono::hours(1));
  ASSERT_TRUE(db_->Execute("CREATE TRIGGER refuse BEFORE INSERT ON \"words\" "
                           "WHEN NEW.woord = 'poison' BEGIN "
                           "SELECT RAISE(ROLLBACK, 'database or disk is full'); END")
                  .ok());
  const ReadSummary refused = Run({first, second, third, fourth});
  EXPECT_FALSE(refused.store_failure.ok());
  EXPECT_THAT(refused.store_failure.description(), ::testing::HasSubstr("disk is full"));
  EXPECT_THAT(Sizes(), IsEmpty());
  EXPECT_THAT(IndexPairs(), IsEmpty());

  ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse").ok());
  const ReadSummary again = Run({first, second, third, fourth});
  EXPECT_TRUE(again.store_failure.ok()) << again.store_failure.ToString();
  EXPECT_EQ(again.read, 4u);
  EXPECT_EQ(Sizes().size(), 4u);
}

TEST_F(IndexRunTest, AbandonedDocumentLeavesNoPairs) {
  const std::string doc = Doc("half.htm", "x");
  ASSERT_TRUE(writer_->BeginDocument(doc).ok());
  ASSERT_TRUE(writer_->WriteWord("partial", doc).ok());
  writer_->AbandonDocument();
  EXPECT_THAT(IndexPairs(), IsEmpty());
  EXPECT_THAT(Sizes(), IsEmpty());
  // The cache forgot the rolled-back pair: writing it again stores it.
  ASSERT_TRUE(writer_->WriteWord("partial", doc).ok());
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("partial", doc)));
}

TEST_F(IndexRunTest, EmptyIndexTablesOnlyForMinusOneAndTheRebuildReachesReadersAsOneChange) {
  const std::string doc = Doc("page.htm", "some words");
  const std::string other = Doc("other.htm", "other text");
  Ignore("kept");
  Run({doc, other});
  for (std::int16_t table : {0, 1}) {
    ASSERT_TRUE(EmptyIndexTables(*db_, table).ok());
    EXPECT_FALSE(db_->ReplacementOpen());
    EXPECT_EQ(IndexPairs().size(), 4u) << table;
  }
  const Pairs before = IndexPairs();
  ASSERT_TRUE(EmptyIndexTables(*db_, -1).ok());
  EXPECT_TRUE(db_->ReplacementOpen());
  // The run sees the tables empty and reads every document again; other
  // connections still see the whole index as it was.
  Doc("page.htm", "new words here");
  std::filesystem::remove(other);
  EXPECT_EQ(Run({doc}).read, 1u);
  EXPECT_EQ(IndexPairs(), before);
  EXPECT_EQ(Sizes().size(), 2u);
  ASSERT_TRUE(EndReplacement(*db_).ok());
  EXPECT_FALSE(db_->ReplacementOpen());
  EXPECT_THAT(IndexPairs(), ElementsAre(Pair("new", doc), Pair("words", doc), Pair("here", doc)));
  EXPECT_THAT(Sizes(), ElementsAre(Pair(doc, "14")));
  EXPECT_EQ(Rows("SELECT noway FROM verbodenwoord").size(), 1u);
  EXPECT_TRUE(EndReplacement(*db_).ok());  // none open: nothing to do
}

TEST_F(IndexRunTest, EmptyIndexTablesInsideATransactionFailsAndDeletesNothing) {
  const std::string doc = Doc("page.htm", "some words");
  Run({doc});
  ASSERT_TRUE(db_->BeginTrans().ok());
  const platform::Status status = EmptyIndexTables(*db_, -1);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), ::testing::HasSubstr("Quorvel.mdb"));
  EXPECT_FALSE(db_->ReplacementOpen());
  ASSERT_TRUE(db_->CommitTrans().ok());
  EXPECT_EQ(IndexPairs().size(), 2u);
}

// A page deleted from the site leaves every result at the end of the next run.
TEST_F(IndexRunTest, DocumentsThatNoLongerExistAreDroppedAtTheEndOfTheRun) {
  settings_.goahead = "htm,txt";
  settings_.ParseExtensionList();
  const std::string root = folder_.File("docs");
  const std::string kept = Doc("kept.htm", "kept words");
  const std::string gone = Doc("gone.htm", "gone words");
  const std::string deep = Doc("sub/deep.txt", "deep words");
  const std::string folder_now = Doc("became.htm", "folder later");
  const std::string hidden = Doc(".hidden/page.htm", "hidden words");
  const std::string listed_no_more = Doc("old.txt", "old words");
  const std::string outside = folder_.File("elsewhere.htm");
  folder_.Write("elsewhere.htm", "outside words");
  Run({kept, gone, deep, folder_now, hidden, listed_no_more, outside});
  ASSERT_TRUE(writer_->WriteWord("linked", "http://other.example/gone.htm").ok());

  for (const std::string& path : {gone, deep, hidden, listed_no_more, outside}) {
    std::filesystem::remove(path);
  }
  std::filesystem::remove(folder_now);
  std::filesystem::create_directory(folder_now);
  // .txt is no longer listed: a missing old.txt is no document of this site.
  settings_.goahead = "htm";
  settings_.ParseExtensionList();

  // Without subfolders the collection would not list sub/deep.txt.
  std::size_t dropped = 0;
  ASSERT_TRUE(DropVanishedDocuments(root, 0, settings_, *writer_, &dropped).ok());
  EXPECT_EQ(dropped, 2u);
  std::vector<std::string> left;
  for (const auto& [path, size] : Sizes()) left.push_back(path);
  EXPECT_THAT(left, UnorderedElementsAre(kept, deep, hidden, listed_no_more, outside));
  EXPECT_THAT(WordsOf(gone), IsEmpty());
  EXPECT_THAT(WordsOf(folder_now), IsEmpty());
  EXPECT_THAT(Rows("SELECT bestand FROM documents WHERE bestand = '" + gone + "'"), IsEmpty());

  settings_.goahead = "htm,txt";
  settings_.ParseExtensionList();
  ASSERT_TRUE(DropVanishedDocuments(root, -1, settings_, *writer_, &dropped).ok());
  EXPECT_EQ(dropped, 2u);  // deep.txt and old.txt; the hidden one is no entry of the walk
  left.clear();
  for (const auto& [path, size] : Sizes()) left.push_back(path);
  EXPECT_THAT(left, UnorderedElementsAre(kept, hidden, outside));
  EXPECT_THAT(WordsOf("http://other.example/gone.htm"), ElementsAre("linked"));
  EXPECT_THAT(WordsOf(kept), ElementsAre("kept", "words"));

  // A root that cannot be listed (a disk not mounted) drops nothing.
  std::filesystem::rename(root, folder_.File("moved"));
  ASSERT_TRUE(DropVanishedDocuments(root, -1, settings_, *writer_, &dropped).ok());
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(Sizes().size(), 3u);
}

// The run list the collection just gave names files that were there: only
// the recorded documents it lacks are measured to see whether they are gone.
TEST_F(IndexRunTest, DocumentsTheRunListedAreNotMeasuredAgainWhenVanishedOnesAreDropped) {
  const std::string root = folder_.File("docs");
  const std::string first = Doc("first.htm", "apple");
  const std::string second = Doc("second.htm", "banana");
  const std::string gone = Doc("gone.htm", "cherry");
  testing::FaultyFileSystem faulty;
  writer_ = std::make_unique<IndexWriter>(db_.get(), faulty);
  Run({first, second, gone});
  std::filesystem::remove(gone);
  const std::vector<std::string> listed = {first, second};
  const int before = faulty.measures();
  std::size_t dropped = 0;
  ASSERT_TRUE(DropVanishedDocuments(root, -1, settings_, *writer_, &dropped, &listed).ok());
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(faulty.measures() - before, 1);
  EXPECT_THAT(Sizes(), ElementsAre(Pair(first, "5"), Pair(second, "6")));
}

TEST_F(IndexRunTest, AddIgnoredWordsStoresAnswersAsTypedUntilAnEmptyOne) {
  testing::ScriptedDialogs dialogs;
  dialogs.QueueInput("Banana");
  dialogs.QueueInput("banana");
  dialogs.QueueInput("two words");
  dialogs.QueueInput(std::nullopt);  // cancel
  int added = 0;
  ASSERT_TRUE(AddIgnoredWords(*db_, dialogs, &added).ok());
  EXPECT_EQ(added, 3);
  EXPECT_THAT(dialogs.InputPrompts(), ElementsAre("Which word can be best forgotten?",
                                                  "Which word can be best forgotten?",
                                                  "Which word can be best forgotten?",
                                                  "Which word can be best forgotten?"));
  EXPECT_EQ(dialogs.shown()[0].title, "");
  EXPECT_EQ(Rows("SELECT noway FROM verbodenwoord ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"Banana"}, {"banana"}, {"two words"}}));

  // The words are ignored at once, in any case; a text with a blank never
  // matches a word.
  const std::string doc = Doc("fruit.htm", "BANANA split two words");
  Run({doc});
  EXPECT_THAT(WordsOf(doc), ElementsAre("split", "two", "words"));

  // An empty answer stops at once.
  dialogs.QueueInput("");
  ASSERT_TRUE(AddIgnoredWords(*db_, dialogs, &added).ok());
  EXPECT_EQ(added, 0);
}

// A document's pairs go in batch by batch: every one of them, once, in the
// order and the letter case they were first met, whatever the batch sizes.
TEST_F(IndexRunTest, ManyWordsGoInOnceEachInTheOrderMet) {
  std::vector<std::string> expected;
  std::string text;
  for (int i = 0; i < 150; ++i) {
    std::string word = "w";
    for (int n = i; n > 0 || word.size() < 3; n /= 26) word += static_cast<char>('a' + n % 26);
    if (i % 7 == 0) word[0] = 'W';
    expected.push_back(word);
    text += word + " ";
    if (i % 10 == 9) text += expected[i - 5] + " " + expected[i / 2] + "\n";  // met again
  }
  for (char& c : text) c = c == 'w' ? 'W' : c;  // later meetings in another case
  std::string first_met;
  for (const std::string& word : expected) first_met += word + " ";
  const std::string doc = Doc("many.txt", first_met + "\n" + text);
  EXPECT_EQ(Run({doc}).read, 1u);
  EXPECT_EQ(WordsOf(doc), expected);
}

// Everything of an index file that a reader can tell: the rows in the order
// they were written, the sizes, the vocabulary, the schema (indexes,
// triggers and views with their statements), and searches.
struct FileState {
  std::vector<std::vector<std::string>> pairs, sizes, vocabulary, schema, views;
  std::vector<std::vector<std::string>> searches;  // per search: bestand, then its words
  bool operator==(const FileState&) const = default;
};

FileState ReadFileState(const std::string& database_file) {
  FileState state;
  std::unique_ptr<platform::Database> db;
  EXPECT_TRUE(platform::Database::Open(database_file, &db).ok());
  if (!db) return state;
  state.pairs = Select(*db, "SELECT woord, bestand, woordID FROM index_rows ORDER BY pair");
  state.sizes = Select(*db, "SELECT bestand, grootte FROM inhoud ORDER BY rowid");
  if (db->HasWordCounts()) {
    state.vocabulary =
        Select(*db, "SELECT woord, uses FROM words ORDER BY woord COLLATE BINARY");
  }
  state.schema = Select(*db, "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                             "WHERE type IN ('index', 'trigger') ORDER BY name");
  state.views = Select(*db, "SELECT name, sql FROM sqlite_schema WHERE type = 'view' ORDER BY name");
  for (const char* search : {"apple", "+pear +plum", "pear -plum", "e", "Melon", ""}) {
    for (bool exact : {false, true}) {
      std::vector<std::string> words;
      const std::string criteria = MaakSQLString(search, WordOrder::kDesktop, exact, &words);
      if (criteria.empty()) continue;
      std::unique_ptr<platform::Crosstab> crosstab;
      const platform::Status status = db->OpenCrosstab(CrosstabQuery(criteria), &crosstab);
      EXPECT_TRUE(status.ok()) << search << ": " << status.ToString();
      while (status.ok() && !crosstab->AtEnd()) {
        std::vector<std::string> row = {crosstab->RowHeading()};
        for (const std::string& word : crosstab->RowValues()) row.push_back(word);
        state.searches.push_back(std::move(row));
        if (!crosstab->MoveNext().ok()) break;
      }
      state.searches.push_back({"--"});
    }
  }
  return state;
}

// A site of fruit pages: words that differ only in case, repeated words,
// short words, link lines, an ignored page and a page of another extension.
std::vector<std::string> FruitSite(testing::TempFolder& folder) {
  static const char* const kWords[] = {"Apple", "apple", "APPLE", "pear",  "Pear", "plum",
                                       "kiwi",  "Melon", "melon", "grape", "fig",  "an",
                                       "lime",  "LIME",  "cherry", "date", "nbsp", "b"};
  std::mt19937 random(42);
  std::vector<std::string> run_list;
  for (int d = 0; d < 24; ++d) {
    std::string text;
    for (int line = 0; line < 6; ++line) {
      if (d % 5 == 0 && line == 2) text += "see http://elsewhere.example/page.htm\r\n";
      for (int w = 0; w < 10; ++w) {
        text += kWords[random() % std::size(kWords)];
        text += (w % 3 == 0) ? "&" : " ";
      }
      text += line % 2 ? "\n" : "\r\n";
    }
    const std::string name = (d % 3 ? "shop/" : "") + std::string("page") + std::to_string(d) +
                             (d % 4 ? ".htm" : ".txt");
    folder.Write("docs/" + name, text);
    run_list.push_back(folder.File("docs/" + name));
  }
  folder.Write("docs/draft.htm", "secret draft");
  folder.Write("docs/style.css", "body color");
  run_list.push_back(folder.File("docs/draft.htm"));
  run_list.push_back(folder.File("docs/style.css"));
  return run_list;
}

// A run into an empty index writes it as a bulk load and builds the word
// index and the vocabulary at its end; documents written one by one into a
// live index must leave exactly the same file.
TEST_F(IndexRunTest, BulkLoadedRunLeavesWhatTheLiveIndexesLeave) {
  const std::vector<std::string> run_list = FruitSite(folder_);
  Ignore("cherry");

  bool deferred = false;
  const ReadSummary bulk = ReadDocuments(
      Root(), run_list, settings_, *writer_,
      [&](std::size_t, std::size_t) {
        deferred = deferred || db_->WordIndexesDeferred();
        return true;
      },
      &links_);
  EXPECT_TRUE(deferred);
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_EQ(bulk.read, 24u);
  const std::vector<LinkRecord> bulk_links = links_;

  // The same documents, each written by ReadDocument alone: the indexes
  // stay live throughout.
  const std::string live_file = folder_.File("live.mdb");
  ASSERT_TRUE(CreateIndexDatabase(live_file).ok());
  {
    std::unique_ptr<platform::Database> live;
    ASSERT_TRUE(platform::Database::Open(live_file, &live).ok());
    ASSERT_TRUE(live->Execute("INSERT INTO verbodenwoord (noway) VALUES ('cherry')").ok());
    IndexWriter live_writer(live.get());
    std::vector<LinkRecord> live_links;
    for (const std::string& path : run_list) {
      if (!settings_.HasListedExtension(path) || settings_.IsIgnoredFile(path)) continue;
      MeasuredFile file;
      bool must_read = false;
      ASSERT_TRUE(live_writer.IsNewOrChangedFile(path, &file, &must_read).ok());
      ASSERT_TRUE(ReadDocument(Tree(), path, file, settings_.http, live_writer, &live_links).ok());
      EXPECT_FALSE(live->WordIndexesDeferred());
    }
    EXPECT_EQ(live_links.size(), bulk_links.size());
  }

  const FileState bulk_state = ReadFileState(database_file_);
  const FileState live_state = ReadFileState(live_file);
  EXPECT_FALSE(bulk_state.pairs.empty());
  EXPECT_FALSE(bulk_state.vocabulary.empty());
  // 8 indexes, 12 triggers of the view, the counts and the copies of the words and the names
  EXPECT_EQ(bulk_state.schema.size(), 23u);
  EXPECT_GT(bulk_state.searches.size(), 40u);
  EXPECT_EQ(bulk_state.pairs, live_state.pairs);
  EXPECT_EQ(bulk_state.sizes, live_state.sizes);
  EXPECT_EQ(bulk_state.vocabulary, live_state.vocabulary);
  EXPECT_EQ(bulk_state.schema, live_state.schema);
  EXPECT_EQ(bulk_state.views, live_state.views);
  EXPECT_EQ(bulk_state.searches, live_state.searches);
}

// The fruit site and a page of many distinct words, a line of a megabyte
// and links between them.
std::vector<std::string> FruitSiteWithAHugePage(testing::TempFolder& folder) {
  std::vector<std::string> run_list = FruitSite(folder);
  std::string text;
  for (int i = 0; i < 100000; ++i) text += i % 2 ? "Plum, " : "pear ";
  text += "\n";
  for (int i = 0; i < 8000; ++i) {
    std::string word = "q";
    for (int n = i; n > 0 || word.size() < 3; n /= 26) word += static_cast<char>('a' + n % 26);
    text += (i % 3 ? word : "Pear " + word) + (i % 400 == 399 ? "\n" : " ");
    if (i % 2000 == 0) text += "\nhttp://elsewhere.example/" + word + "\n";
  }
  folder.Write("docs/huge.htm", text);
  run_list.insert(run_list.begin() + 5, folder.File("docs/huge.htm"));
  return run_list;
}

struct ReadAheadCase {
  const char* name;
  ReadAheadOptions options;
};

// Whatever the number of workers and however small the queue, the rows go
// in as reading the documents one after the other on one thread puts them.
TEST_F(IndexRunTest, ReadingAheadUnderAnyBoundStoresWhatReadingOneByOneStores) {
  const std::vector<std::string> run_list = FruitSiteWithAHugePage(folder_);
  Ignore("cherry");
  const auto fresh = [&](const std::string& name) {
    const std::string file = folder_.File(name);
    EXPECT_TRUE(CreateIndexDatabase(file).ok());
    std::unique_ptr<platform::Database> db;
    EXPECT_TRUE(platform::Database::Open(file, &db).ok());
    EXPECT_TRUE(db->Execute("INSERT INTO verbodenwoord (noway) VALUES ('cherry')").ok());
    return std::make_pair(file, std::move(db));
  };

  std::vector<LinkRecord> one_by_one_links;
  auto [one_by_one_file, one_by_one] = fresh("one_by_one.mdb");
  {
    IndexWriter writer(one_by_one.get());
    for (const std::string& path : run_list) {
      if (!settings_.HasListedExtension(path) || settings_.IsIgnoredFile(path)) continue;
      MeasuredFile file;
      bool must_read = false;
      ASSERT_TRUE(writer.IsNewOrChangedFile(path, &file, &must_read).ok());
      ASSERT_TRUE(ReadDocument(Tree(), path, file, settings_.http, writer, &one_by_one_links).ok());
    }
  }
  one_by_one.reset();
  const FileState expected = ReadFileState(one_by_one_file);
  ASSERT_GT(expected.pairs.size(), 8000u);

  const ReadAheadCase cases[] = {
      // One entry ahead, every piece past the bound: the pieces go one at a
      // time, and the huge page in hundreds of them.
      {"one worker, nothing held", {1, {1, 1}, 1024, 1 << 16}},
      // Readers that forget what they met after 100 words hand in words
      // again; the writer still stores each pair once.
      {"four workers, tiny queue", {4, {2, 300}, 64, 100}},
      {"the defaults", ReadAheadOptions()},
  };
  for (const ReadAheadCase& c : cases) {
    auto [file, db] = fresh(std::string("ahead-") + std::to_string(&c - cases) + ".mdb");
    std::vector<LinkRecord> links;
    {
      IndexWriter writer(db.get());
      ReadingOptions options;
      options.read_ahead = c.options;
      const ReadSummary summary = ReadDocuments(Root(), run_list, settings_, writer, {}, &links, options);
      EXPECT_EQ(summary.read, 25u) << c.name;
      EXPECT_EQ(summary.failed, 0u) << c.name;
    }
    db.reset();
    const FileState state = ReadFileState(file);
    EXPECT_TRUE(state.pairs == expected.pairs) << c.name;
    EXPECT_EQ(state.sizes, expected.sizes) << c.name;
    EXPECT_EQ(state.searches, expected.searches) << c.name;
    ASSERT_EQ(links.size(), one_by_one_links.size()) << c.name;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].LinkUrl, one_by_one_links[i].LinkUrl) << c.name;
      EXPECT_EQ(links[i].LinkSource, one_by_one_links[i].LinkSource) << c.name;
    }
  }
}

// What a run stored before lines were read in pieces: every document read
// whole into memory, split at CR, LF and CR LF, each line judged whole.
struct WholeLineReading {
  std::set<std::pair<std::string, std::string>> pairs;  // (word as first met, document)
  std::vector<std::pair<std::string, std::string>> links;  // (LinkUrl, LinkSource)
};

WholeLineReading ReadWholeLines(const std::vector<std::string>& run_list, const modQuorvel& settings,
                                const std::string& ignored) {
  WholeLineReading result;
  std::set<std::pair<std::string, std::string>> seen;  // (folded word, document)
  for (const std::string& path : run_list) {
    if (!settings.HasListedExtension(path) || settings.IsIgnoredFile(path)) continue;
    std::string content;
    EXPECT_TRUE(platform::FileSystem::Default().ReadWholeFile(path, &content).ok()) << path;
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find_first_of("\r\n", start);
      if (end == std::string::npos) end = content.size();
      const std::string_view line = std::string_view(content).substr(start, end - start);
      start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
      if (IsLinkLine(line, settings.http)) {
        result.links.emplace_back(ExtractHttpLink(line), path);
        continue;
      }
      CutWords(line, [&](std::string_view word) {
        const std::string folded = platform::FoldCase(word);
        if (word.size() < schema::kMinWordLength || folded == ignored) return;
        if (seen.emplace(folded, path).second) result.pairs.emplace(word, path);
      });
    }
  }
  return result;
}

// Documents of ordinary pages, links, the own address, every kind of line end
// and lines of hundreds of kilobytes (minified pages): the run stores exactly
// what judging their lines whole stores.
TEST_F(IndexRunTest, OrdinaryDocumentsGiveThePairsAndLinksOfTheirWholeLines) {
  std::vector<std::string> run_list = FruitSiteWithAHugePage(folder_);
  std::string minified;
  for (int i = 0; minified.size() < LineReader::kMaxPieceBytes - 4096; ++i) {
    minified += "<p class=\"item\">Entry number " + std::to_string(i) + " of the catalogue</p>";
    if (i % 997 == 0) minified += "<a href=\"http://own.example/item" + std::to_string(i) + ".htm\">";
  }
  run_list.push_back(Doc("minified.htm", minified));
  run_list.push_back(Doc("minified-with-link.htm",
                         minified + "<a href=\"http://elsewhere.example/\">away</a>"));
  run_list.push_back(Doc("old-mac.txt", "one line\rhttp://elsewhere.example/a.htm\r\rlast line"));
  Ignore("cherry");
  const WholeLineReading expected = ReadWholeLines(run_list, settings_, "cherry");
  ASSERT_GT(expected.pairs.size(), 8000u);

  Run(run_list);
  const Pairs stored = IndexPairs();
  const std::set<std::pair<std::string, std::string>> stored_set(stored.begin(), stored.end());
  EXPECT_TRUE(stored_set == expected.pairs);
  EXPECT_EQ(stored.size(), expected.pairs.size());
  std::vector<std::pair<std::string, std::string>> links;
  for (const LinkRecord& link : links_) links.emplace_back(link.LinkUrl, link.LinkSource);
  EXPECT_EQ(links, expected.links);
}

// The options window can change the lists and the own address while a run
// reads: from then on the entries follow the new rules, as they did when
// every entry was read as it came up.
TEST_F(IndexRunTest, RulesChangedDuringTheReadingApplyFromTheNextEntry) {
  settings_.goahead = "htm";
  settings_.ParseExtensionList();
  const std::string first = Doc("first.txt", "lemon");
  const std::string second = Doc("second.htm", "melon http://other.example/x");
  const std::string third = Doc("third.txt", "orange");
  std::vector<LinkRecord> links;
  const ReadSummary summary = ReadDocuments(
      Root(), {first, second, third}, settings_, *writer_,
      [&](std::size_t at, std::size_t) {
        if (at == 1) {
          settings_.goahead = "htm,txt";
          settings_.ParseExtensionList();
          settings_.http = "";
        }
        return true;
      },
      &links);
  EXPECT_EQ(summary.read, 2u);
  EXPECT_THAT(WordsOf(first), IsEmpty());
  // With no own address every line counts as own: no link, all words.
  EXPECT_THAT(WordsOf(second), ElementsAre("melon", "http", "other", "example"));
  EXPECT_THAT(WordsOf(third), ElementsAre("orange"));
  EXPECT_THAT(links, IsEmpty());
}

TEST_F(IndexRunTest, RunIntoAFilledIndexKeepsItsIndexesLiveAndAStoppedBulkLoadEndsWhole) {
  const std::vector<std::string> run_list = FruitSite(folder_);
  // Stopped after three documents: what was deferred is built all the same.
  const ReadSummary stopped = ReadDocuments(
      Root(), run_list, settings_, *writer_, [](std::size_t at, std::size_t) { return at < 3; }, &links_);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(db_->WordIndexesDeferred());
  FileState state = ReadFileState(database_file_);
  EXPECT_EQ(state.sizes.size(), 3u);
  EXPECT_EQ(state.schema.size(), 23u);
  EXPECT_FALSE(state.vocabulary.empty());

  // The rest goes into an index that holds rows: nothing is deferred.
  bool deferred = false;
  ReadDocuments(
      Root(), run_list, settings_, *writer_,
      [&](std::size_t, std::size_t) {
        deferred = deferred || db_->WordIndexesDeferred();
        return true;
      },
      &links_);
  EXPECT_FALSE(deferred);
  state = ReadFileState(database_file_);
  EXPECT_EQ(state.sizes.size(), 24u);
  EXPECT_EQ(state.schema.size(), 23u);
  long long uses = 0;
  for (const auto& row : state.vocabulary) uses += std::stoll(row[1]);
  EXPECT_EQ(uses, static_cast<long long>(state.pairs.size()));
}

// Found by the fault tests: a word the database refused (as a full disk
// refuses a statement) was dropped and the document committed anyway,
// recorded as read, so the missing pair never came; when the refusal had
// rolled the whole transaction back, the words after it and the size were
// written one by one outside any transaction.
TEST_F(IndexRunTest, WordTheDatabaseRefusesLeavesTheDocumentToBeReadAgain) {
  const std::string doc = Doc("doc.htm", "apple poison cherry");
  for (const char* raise : {"ABORT", "ROLLBACK"}) {
    ASSERT_TRUE(db_->Execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON \"words\" "
                                         "WHEN NEW.woord = 'poison' BEGIN SELECT RAISE(") +
                             raise + ", 'database or disk is full'); END")
                    .ok());
    const ReadSummary summary = Run({doc});
    EXPECT_EQ(summary.failed, 1u) << raise;
    EXPECT_THAT(Sizes(), IsEmpty()) << raise;
    EXPECT_THAT(IndexPairs(), IsEmpty()) << raise;
    ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse").ok());
  }
  EXPECT_EQ(Run({doc}).read, 1u);
  EXPECT_THAT(WordsOf(doc), ElementsAre("apple", "poison", "cherry"));
}

// A database that refuses every write (a read-only file, a full disk, a
// lock held past the busy wait) would refuse each document in turn: the
// first refusal ends the reading and is kept as the reason, and a document
// that vanished is no such failure.
TEST_F(IndexRunTest, FirstWriteTheDatabaseRefusesEndsTheReadingWithItsReason) {
  const std::string gone = folder_.File("docs/gone.htm");
  const std::string first = Doc("first.htm", "apple cherry");
  const std::string second = Doc("second.htm", "banana plum");
  const std::string third = Doc("third.htm", "melon grape");
  ASSERT_TRUE(db_->Execute("CREATE TRIGGER refuse BEFORE INSERT ON \"words\" BEGIN "
                           "SELECT RAISE(ABORT, 'database or disk is full'); END")
                  .ok());
  const ReadSummary refused = Run({gone, first, second, third});
  EXPECT_FALSE(refused.store_failure.ok());
  EXPECT_THAT(refused.store_failure.description(), ::testing::HasSubstr("disk is full"));
  EXPECT_EQ(refused.failed, 2u);  // the vanished one and the first refused
  EXPECT_EQ(refused.read, 0u);
  EXPECT_THAT(Sizes(), IsEmpty());

  ASSERT_TRUE(db_->Execute("DROP TRIGGER refuse").ok());
  const ReadSummary again = Run({gone, first, second, third});
  EXPECT_TRUE(again.store_failure.ok()) << again.store_failure.ToString();
  EXPECT_EQ(again.read, 3u);
  EXPECT_EQ(again.failed, 1u);
}

TEST_F(IndexRunTest, RebuildThatNeverEndsLeavesTheIndexWholeAndTheNextRunStartsAgain) {
  const std::vector<std::string> run_list = FruitSite(folder_);
  Run(run_list);
  const Pairs before = IndexPairs();
  const Pairs sizes = Sizes();
  ASSERT_GT(before.size(), 20u);
  ReadingOptions commit;
  commit.end_replacement = true;
  for (const bool close : {false, true}) {
    ASSERT_TRUE(EmptyIndexTables(*db_, -1).ok());
    // Stopped half way: the word indexes deferred in it are built all the
    // same, and it is not committed.
    ReadDocuments(Root(), run_list, settings_, *writer_,
                  [](std::size_t at, std::size_t) { return at < 5; }, &links_, commit);
    ASSERT_TRUE(db_->ReplacementOpen());
    if (close) {
      Reopen();  // a run killed or closed: its connection goes, and the change with it
    } else {
      ASSERT_TRUE(db_->RollbackReplacement().ok());
    }
    EXPECT_FALSE(db_->WordIndexesDeferred());
    EXPECT_EQ(IndexPairs(), before) << close;
    EXPECT_EQ(Sizes(), sizes) << close;
    EXPECT_TRUE(db_->HasWordCounts()) << close;
    EXPECT_FALSE(std::filesystem::exists(database_file_ + "-bulk")) << close;
  }
  // The next rebuild reads everything again, as a bulk load, and commits it
  // whole as the reading ends.
  ASSERT_TRUE(EmptyIndexTables(*db_, -1).ok());
  bool deferred = false;
  std::size_t seen_before = 0;
  const ReadSummary summary = ReadDocuments(
      Root(), run_list, settings_, *writer_,
      [&](std::size_t at, std::size_t) {
        deferred = deferred || db_->WordIndexesDeferred();
        if (at == 10) seen_before = IndexPairs().size();
        return true;
      },
      &links_, commit);
  EXPECT_EQ(summary.read, sizes.size());
  EXPECT_TRUE(summary.replaced.ok());
  EXPECT_TRUE(deferred);
  EXPECT_EQ(seen_before, before.size());
  EXPECT_FALSE(db_->ReplacementOpen());
  EXPECT_FALSE(db_->WordIndexesDeferred());
  EXPECT_EQ(IndexPairs(), before);
  EXPECT_TRUE(EndReplacement(*db_).ok());
  EXPECT_TRUE(db_->HasWordCounts());
  EXPECT_EQ(Run(run_list).unchanged, sizes.size());
}

// A refusal that makes the engine roll the whole rebuild back (as a full
// disk can) must not let the documents after it go straight into the
// index it was to replace.
TEST_F(IndexRunTest, RebuildTheEngineRollsBackWritesNothingMoreAndFailsToCommit) {
  const std::string first = Doc("a.htm", "apple banana");
  const std::string poison = Doc("b.htm", "cherry poison");
  const std::string last = Doc("c.htm", "grape melon");
  Run({first});
  const Pairs before = IndexPairs();
  ASSERT_TRUE(db_->Execute("CREATE TRIGGER refuse BEFORE INSERT ON \"words\" WHEN "
                           "NEW.woord = 'poison' BEGIN SELECT RAISE(ROLLBACK, "
                           "'database or disk is full'); END")
                  .ok());
  ASSERT_TRUE(EmptyIndexTables(*db_, -1).ok());
  const ReadSummary summary = Run({first, poison, last});
  // The refusal ends the reading, or, were it taken for a failure of one
  // document, the next one fails too: nothing after it is stored.
  EXPECT_EQ(summary.read, 1u);
  EXPECT_EQ(summary.failed + summary.read, summary.store_failure.ok() ? 3u : 2u);
  EXPECT_EQ(IndexPairs(), before);
  const platform::Status committed = EndReplacement(*db_);
  EXPECT_FALSE(committed.ok());
  EXPECT_THAT(committed.description(), ::testing::HasSubstr("rolled back"));
  EXPECT_FALSE(db_->ReplacementOpen());
  EXPECT_EQ(IndexPairs(), before);
  EXPECT_THAT(Sizes(), ElementsAre(Pair(first, "12")));
  EXPECT_FALSE(std::filesystem::exists(database_file_ + "-bulk"));
}

}  // namespace
}  // namespace quorvel
