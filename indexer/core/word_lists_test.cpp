/*
 * Checks the word rules, the import reader, the letter button and the settings as plain functions,
 * and the database functions against a real file in a temporary folder. The database tests put
 * rows in through the helpers, run one operation, then read the table back through a separate
 * connection, so they see what reached the file rather than the state of a cursor. Import chains
 * the reader, the split, the sort and the candidate filter, and is used both for import tests and
 * for the round trip through an exported file.
 */
#include "indexer/core/word_lists.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/core/testing/word_list_database.h"
#include "platform/database.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Words = std::vector<std::string>;

// One text with the result expected from each of the two functions; "" stands for refused.
struct WordCase {
  const char* text;
  const char* letters_only;
  const char* check_word;
};

// "caf\xc3\xa9" is "café" in UTF-8: its last two bytes are not ASCII letters, so the whole piece
// is refused rather than cut to "caf".
constexpr WordCase kWordCases[] = {
    // Letters a to z in either case pass; a word needs two of them.
    {"abc", "abc", "abc"},
    {"AbC", "AbC", "AbC"},
    {"ab", "ab", "ab"},
    {"a", "a", ""},
    {"Z", "Z", ""},
    // Anything else makes the whole piece fail.
    {"", "", ""},
    {"ab1", "", ""},
    {"x-y", "", ""},
    {"caf\xc3\xa9", "", ""},
    {"two words", "", ""},
    {"tab\t", "", ""},
};

TEST(WordRulesTest, LettersOnlyAndCheckWordFollowTheTable) {
  for (const WordCase& c : kWordCases) {
    // The text is printed in quotes so that an empty case or a trailing tab can be told apart in
    // the failure message.
    EXPECT_EQ(LettersOnly(c.text), c.letters_only) << '"' << c.text << '"';
    EXPECT_EQ(CheckWord(c.text), c.check_word) << '"' << c.text << '"';
  }
}

TEST(SplitLineTest, CutsAtEveryBlankAndDropsWhatIsNoWord) {
  EXPECT_THAT(SplitLine("alpha beta"), ElementsAre("alpha", "beta"));
  // Two blanks in a row give an empty piece, which is dropped.
  EXPECT_THAT(SplitLine("  alpha  beta "), ElementsAre("alpha", "beta"));
  EXPECT_THAT(SplitLine("ab1 x-y"), IsEmpty());
  // An empty field still goes through the loop once, as one empty piece that is dropped.
  EXPECT_THAT(SplitLine(""), IsEmpty());
  // Single letters pass here because SplitLine applies LettersOnly; the two-letter minimum comes
  // later, in IgnoreCandidates.
  EXPECT_THAT(SplitLine("a b c d e"), ElementsAre("a", "b", "c", "d", "e"));
}

// Reads until Next gives false. One string serves for all fields, since Next clears it first.
Words Fields(const std::string& content) {
  std::istringstream in(content);
  ImportFieldReader reader(in);
  Words fields;
  std::string field;
  while (reader.Next(&field)) fields.push_back(field);
  return fields;
}

struct FieldCase {
  const char* content;
  Words fields;
};

TEST(ImportFieldReaderTest, ReadsFieldsAtCommasAndLineEnds) {
  // A line end closes a field but does not open another, so content that ends in CR LF gives no
  // empty field at its end. The lone quote is different: it is taken as the start of a field, the
  // file ends, and one empty field results.
  const FieldCase cases[] = {
      // A field ends at a comma or at CR, LF or CR LF.
      {"alpha beta\r\ngamma,delta\r\nab1 x-y\r\n", {"alpha beta", "gamma", "delta", "ab1 x-y"}},
      {"one\rtwo\nthree", {"one", "two", "three"}},
      {"", {}},
      // Blanks before a field are skipped, blanks after it are kept.
      {"   lead, next ", {"lead", "next "}},
      // An empty line is an empty field.
      {"a\r\n\r\nb", {"a", "", "b"}},
      // A quoted field runs to the closing quote, commas included; what
      // follows the quote up to the delimiter is dropped.
      {"\"one, two\",three\n", {"one, two", "three"}},
      {"\"x\"tail,y", {"x", "y"}},
      // An unclosed quote runs to the end of its line, not of the file.
      {"\"open, still\r\nnext", {"open, still", "next"}},
      {"\"", {""}},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(Fields(c.content), c.fields) << '"' << c.content << '"';
  }
}

// What the import puts into the two lists for a file's content.
struct Imported {
  // Words that passed LettersOnly, sorted, with repeats and single letters kept.
  Words left;
  // What IgnoreCandidates makes of `left`: at least two letters, each word once whatever its case.
  Words right;
};
Imported Import(const std::string& content) {
  Imported imported;
  std::istringstream in(content);
  ImportFieldReader reader(in);
  std::string field;
  while (reader.Next(&field)) {
    for (std::string& word : SplitLine(field)) imported.left.push_back(word);
  }
  // The sort must be stable: "Dog" and "dog" are equal in this order, and keeping them in file
  // order makes the first form met the one that IgnoreCandidates picks.
  std::stable_sort(imported.left.begin(), imported.left.end(),
                   [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); });
  imported.right = IgnoreCandidates(imported.left);
  return imported;
}

TEST(ImportTest, TwoWordsByBlankTwoByCommaAndTwoDroppedPieces) {
  // "room4" fails on its digit and "well-known" on its hyphen. The other four are distinct words
  // of two letters or more, so both lists hold the same.
  const Imported imported = Import("house garden\r\ntree,flower\r\nroom4 well-known\r\n");
  EXPECT_THAT(imported.left, ElementsAre("flower", "garden", "house", "tree"));
  EXPECT_THAT(imported.right, ElementsAre("flower", "garden", "house", "tree"));
}

TEST(ImportTest, CaseFormsOfOneWordGoToTheIgnoreListOnce) {
  const Imported imported = Import("a Dog dog\r\n");
  // The left list keeps both case forms and the single letter; only the right list drops them.
  EXPECT_THAT(imported.left, ElementsAre("a", "Dog", "dog"));
  EXPECT_THAT(imported.right, ElementsAre("Dog"));
}

TEST(ImportTest, OneLetterWordsNeverReachTheIgnoreList) {
  const Imported imported = Import("a b c d e f g h i j\r\n");
  // All ten letters reach the left list, so the empty right list is the work of CheckWord and not
  // of the reader.
  EXPECT_EQ(imported.left.size(), 10u);
  EXPECT_THAT(imported.right, IsEmpty());
}

TEST(ListOrderTest, SortsWithoutRegardToCase) {
  EXPECT_TRUE(ListOrderLess("apple", "Banana"));
  EXPECT_TRUE(ListOrderLess("Apple", "banana"));
  // Neither form is less than the other, which makes them equal for a sort. If one came first, the
  // order of case forms would no longer follow the file.
  EXPECT_FALSE(ListOrderLess("Word", "word"));
  EXPECT_FALSE(ListOrderLess("word", "Word"));
  // A word that is the beginning of another sorts before it.
  EXPECT_TRUE(ListOrderLess("wor", "word"));
}

TEST(LetterButtonTest, CyclesFromAllThroughTheAlphabetBackToAll) {
  std::string caption = "ALL";
  Words seen;
  // Twenty-six letters and "ALL" make a full cycle of 27 clicks; seen[n - 1] is the caption after
  // click n.
  for (int click = 1; click <= 27; ++click) {
    caption = NextLetterCaption(caption);
    seen.push_back(caption);
  }
  EXPECT_EQ(seen[4], "E");  // five clicks
  EXPECT_TRUE(LetterFilterOn(seen[4]));
  EXPECT_EQ(seen[0], "A");
  EXPECT_EQ(seen[25], "Z");
  EXPECT_EQ(seen[26], "ALL");  // the twenty-seventh click
  EXPECT_FALSE(LetterFilterOn(seen[26]));
  EXPECT_EQ(LetterQuery("E"), "SELECT * FROM index WHERE woord LIKE 'E*' ORDER BY woord");
}

TEST(CountTextTest, PutsTheCountOnItsOwnLineAfterABlank) {
  // The prefix ends in a blank of its own, so there is one blank before the line break and one
  // after it.
  EXPECT_EQ(CountText(kIndexWordsPrefix, 4), "number of words in Quorvel \n 4");
  EXPECT_EQ(CountText(kIgnoredWordsPrefix, 0), "number of words to be ignored \n 0");
}

TEST(ListSettingTest, EmptyIsOnAndDeleteCountsOnlyMinusOne) {
  struct Case {
    const char* stored;
    std::int16_t value;
    bool delete_on;
    bool checked;  // also update and updatedelete
  };
  // "1" and "5" show where the settings part: the check mark is on for any number but 0, while
  // delete needs exactly -1. "yes" is no number and reads as 0, off for both.
  const Case cases[] = {
      {"", -1, true, true},    {"-1", -1, true, true}, {"0", 0, false, false},
      {"1", 1, false, true},   {"5", 5, false, true},  {"yes", 0, false, false},
  };
  for (const Case& c : cases) {
    const std::int16_t value = ReadListSetting(c.stored);
    EXPECT_EQ(value, c.value) << '"' << c.stored << '"';
    EXPECT_EQ(DeleteIsOn(value), c.delete_on) << '"' << c.stored << '"';
    EXPECT_EQ(SettingIsOn(value), c.checked) << '"' << c.stored << '"';
  }
  // Choosing the entry flips what the check mark shows.
  EXPECT_EQ(ToggledSetting(1), 0);
  // Any value that is on goes to 0, so 1 does not come back after two toggles: 1 becomes 0, then
  // -1.
  EXPECT_EQ(ToggledSetting(-1), 0);
  EXPECT_EQ(ToggledSetting(0), -1);
}

TEST(WordListDatabaseFileTest, OpensTheFileUnderTheNameItIsWrittenWith) {
  EXPECT_EQ(WordListDatabaseFile("/srv/index/"), "/srv/index/Quorvel.mdb");
}

// A database in a folder of the test's own.
class WordListDatabaseTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so each starts with a fresh folder and empty
  // tables.
  void SetUp() override {
    file_ = folder_.File("Quorvel.mdb");
    testing::CreateWordListDatabase(file_);
  }

  // Uses EXPECT because a function that returns a value cannot use ASSERT; after a failed open the
  // pointer may be null.
  std::unique_ptr<platform::Database> Open() {
    std::unique_ptr<platform::Database> database;
    EXPECT_TRUE(platform::Database::Open(file_, &database).ok());
    return database;
  }

  // Opens its own connection on each call and keeps repeated values, so the result shows rows and
  // not just distinct words.
  Words Index() const { return testing::ColumnInIndexOrder(file_, "index", "woord"); }
  Words Ignored() const { return testing::ColumnInIndexOrder(file_, "verbodenwoord", "noway"); }

  // Inside namespace quorvel, `testing::` means quorvel::testing. The names of gtest and gmock
  // therefore need the leading `::`.
  testing::TempFolder folder_{"word-lists"};
  std::string file_;
};

TEST_F(WordListDatabaseTest, IndexWordsAreDistinctInIndexOrderWithTheFirstForm) {
  testing::AddIndexRows(file_, {{"word", "/a"}, {"apple", "/a"}, {"Word", "/b"},
                                {"banana", "/b"}, {"WORD", "/c"}, {"Bee", "/c"}});
  auto database = Open();
  Words words;
  int ticks = 0;
  ASSERT_TRUE(ReadIndexWords(*database, "", &words, [&ticks] { ++ticks; }).ok());
  // "word" was added before "Word" and "WORD", and equal keys keep the order of adding, so it
  // stands for all three. "Bee" follows "banana" because case does not count.
  EXPECT_THAT(words, ElementsAre("apple", "banana", "Bee", "word"));

  ASSERT_TRUE(ReadIndexWords(*database, "B", &words).ok());
  // `words` still held the full list before this call, so the result also shows that
  // ReadIndexWords clears it.
  EXPECT_THAT(words, ElementsAre("banana", "Bee"));
  // A letter without words is a success with an empty list, not an error.
  ASSERT_TRUE(ReadIndexWords(*database, "Q", &words).ok());
  EXPECT_THAT(words, IsEmpty());
}

TEST_F(WordListDatabaseTest, IgnoreWordWithDeleteRemovesEveryCaseForm) {
  testing::AddIndexRows(file_, {{"word", "/a"}, {"WORD", "/b"}, {"Word", "/c"}, {"keep", "/a"}});
  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());

  ASSERT_TRUE(IgnoreWord(*database, *lookup, "Word", /*delete_rows=*/true).ok());
  EXPECT_THAT(Index(), ElementsAre("keep"));
  // The list keeps the form that was passed in, not one of those found in the index.
  EXPECT_THAT(Ignored(), ElementsAre("Word"));

  // Already on the list in another case: no second row.
  ASSERT_TRUE(IgnoreWord(*database, *lookup, "word", /*delete_rows=*/true).ok());
  EXPECT_THAT(Ignored(), ElementsAre("Word"));
}

TEST_F(WordListDatabaseTest, IgnoreWordWithoutDeleteKeepsTheIndexRows) {
  testing::AddIndexRows(file_, {{"word", "/a"}, {"word", "/b"}});
  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());
  ASSERT_TRUE(IgnoreWord(*database, *lookup, "word", /*delete_rows=*/false).ok());
  // Both rows of the word are still there, one for each document.
  EXPECT_THAT(Index(), ElementsAre("word", "word"));
  EXPECT_THAT(Ignored(), ElementsAre("word"));
}

TEST_F(WordListDatabaseTest, AWordThatLooksLikeSqlIsStoredAsText) {
  testing::AddIndexRows(file_, {{"keep", "/a"}});
  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());
  // Pasted into SQL text, the quotes would end the string and the OR condition would hold for
  // every row, "keep" included. As a bound value it equals no word, so nothing is deleted and the
  // list stores it unchanged.
  ASSERT_TRUE(IgnoreWord(*database, *lookup, "x' OR 'a'='a", /*delete_rows=*/true).ok());
  EXPECT_THAT(Index(), ElementsAre("keep"));
  EXPECT_THAT(Ignored(), ElementsAre("x' OR 'a'='a"));
}

TEST_F(WordListDatabaseTest, RemoveTakesOneRowAndMissesQuietly) {
  testing::AddIgnoredRows(file_, {"dog", "Dog", "cat"});
  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());
  bool removed = false;
  // "DOG" matches both "dog" and "Dog", yet only one row goes: three rows become two.
  ASSERT_TRUE(RemoveIgnoredWord(*lookup, "DOG", &removed).ok());
  EXPECT_TRUE(removed);
  EXPECT_EQ(Ignored().size(), 2u);
  ASSERT_TRUE(RemoveIgnoredWord(*lookup, "bird", &removed).ok());
  // `removed` was true from the call before, so this shows that a miss sets it back to false.
  EXPECT_FALSE(removed);
  EXPECT_EQ(Ignored().size(), 2u);
}

TEST_F(WordListDatabaseTest, EmptyDeletesEveryIgnoredWord) {
  testing::AddIgnoredRows(file_, {"dog", "cat"});
  // The function opens the file itself, so the test holds no connection of its own.
  ASSERT_TRUE(EmptyIgnoreTable(file_).ok());
  EXPECT_THAT(Ignored(), IsEmpty());
}

TEST_F(WordListDatabaseTest, StoreAddsOnlyMissingDistinctWords) {
  testing::AddIgnoredRows(file_, {"dog"});
  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());
  int stored = 0;
  ASSERT_TRUE(StoreIgnoreList({"Cat", "cat", "DOG", "", "eel"}, *lookup, file_, &stored).ok());
  // "Cat" and "eel" are stored. "cat" repeats the entry before it, "DOG" is found as "dog", and
  // the empty entry is skipped.
  EXPECT_EQ(stored, 2);
  EXPECT_THAT(Ignored(), ElementsAre("Cat", "dog", "eel"));
}

TEST_F(WordListDatabaseTest, ExportWritesEachWordOnceWithCrLf) {
  testing::AddIndexRows(file_, {{"Tree", "/a"}, {"house", "/a"}, {"tree", "/b"},
                                {"TREE", "/c"}, {"house", "/c"}});
  ASSERT_TRUE(ExportWords(1, file_, folder_.path().string() + "/").ok());
  // Five rows give two lines: "house" sorts first, and "Tree" was added before its other case
  // forms.
  EXPECT_EQ(testing::Slurp(folder_.path() / "quorvel.txt"), "house\r\nTree\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "quorvel.txt.tmp"));
}

TEST_F(WordListDatabaseTest, ExportOfAnEmptyIgnoreListIsAnEmptyFile) {
  // Old content makes the difference visible between writing an empty file and writing none.
  folder_.Write("ignored.txt", "old content\r\n");
  ASSERT_TRUE(ExportWords(2, file_, folder_.path().string() + "/").ok());
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "ignored.txt"));
  EXPECT_EQ(testing::Slurp(folder_.path() / "ignored.txt"), "");
}

TEST_F(WordListDatabaseTest, ExportIntoAFolderThatIsInTheWayFailsAndSaysWhere) {
  testing::AddIgnoredRows(file_, {"dog"});
  // A folder stands where the file should be.
  std::filesystem::create_directory(folder_.path() / "ignored.txt");
  const platform::Status status = ExportWords(2, file_, folder_.path().string() + "/");
  ASSERT_FALSE(status.ok());
  // The message must name the target, so that a user can tell which file could not be written.
  EXPECT_THAT(status.description(), HasSubstr("ignored.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "ignored.txt"));
  // The failed write must not leave its temporary file behind either.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "ignored.txt.tmp"));
}

TEST_F(WordListDatabaseTest, ExportOntoAFullDiskFailsAndLeavesTheOldFile) {
  testing::AddIndexRows(file_, {{"tree", "/a"}, {"house", "/b"}});
  folder_.Write("quorvel.txt", "old\r\n");
  testing::FaultyFileSystem files;
  // Makes writes fail from the first one on, as on a full disk, so none of the new text gets
  // through.
  files.FailWritesFrom(1);  // ENOSPC
  const platform::Status status =
      ExportWords(1, file_, folder_.path().string() + "/", {}, files);
  ASSERT_FALSE(status.ok());
  // The cause must come through ExportWords as a number, not only as text.
  EXPECT_EQ(status.number(), platform::kDiskFull);
  EXPECT_THAT(status.description(), HasSubstr("quorvel.txt"));
  EXPECT_EQ(testing::Slurp(folder_.path() / "quorvel.txt"), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "quorvel.txt.tmp"));
}

TEST_F(WordListDatabaseTest, ExportFromAMissingDatabaseLeavesTheOldFile) {
  folder_.Write("quorvel.txt", "old\r\n");
  const platform::Status status =
      ExportWords(1, folder_.File("missing.mdb"), folder_.path().string() + "/");
  // The open fails before any text is gathered, so the export file is never touched.
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(testing::Slurp(folder_.path() / "quorvel.txt"), "old\r\n");
}

TEST_F(WordListDatabaseTest, ImportingAnExportedIgnoreListAddsNothing) {
  testing::AddIgnoredRows(file_, {"Dog", "cat", "dog", "eel"});
  ASSERT_TRUE(ExportWords(2, file_, folder_.path().string() + "/").ok());
  const Imported imported = Import(testing::Slurp(folder_.path() / "ignored.txt"));
  // The table holds "Dog" and "dog"; the export writes only the first of them, so three words come
  // back from four rows.
  EXPECT_THAT(imported.right, ElementsAre("cat", "Dog", "eel"));

  auto database = Open();
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*database, &lookup).ok());
  // Starts at -1 so that the 0 expected below must have been set by StoreIgnoreList.
  int stored = -1;
  ASSERT_TRUE(StoreIgnoreList(imported.right, *lookup, file_, &stored).ok());
  EXPECT_EQ(stored, 0);
  // The four rows are unchanged: the import neither adds a word nor merges the two forms of "dog".
  EXPECT_EQ(Ignored().size(), 4u);
}

}  // namespace
}  // namespace quorvel
