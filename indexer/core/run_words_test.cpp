/*
 * Tests how the two letters rules cut a line, how an index comes to take a rule, and how the
 * writer compares words under it. The fixture keeps one index file and can reopen it, which
 * separates what is stored in the file from what a connection remembers. The writer tests store
 * several spellings of a word and look at which remain.
 */
#include "indexer/core/run_words.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/index_database.h"
#include "indexer/core/index_writer.h"
#include "platform/database.h"
#include "platform/failure_numbers.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using platform::LetterRule;
using ::testing::HasSubstr;

std::vector<std::string> Cut(LetterRule rule, std::string_view line) {
  std::vector<std::string> words;
  std::string buffer;
  // Each word is copied because its view may point into buffer, which ends with this function.
  CutLineWords(rule, line, &buffer, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

TEST(CutLineWordsTest, EachRuleCutsItsOwnWords) {
  using Words = std::vector<std::string>;
  // The bytes of é are no ASCII letters, so they end the word "caf". The two-letter words remain
  // under this rule and are dropped under kUnicode.
  EXPECT_EQ(Cut(LetterRule::kAsciiLetters, "Le café, ok"), (Words{"Le", "caf", "ok"}));
  EXPECT_EQ(Cut(LetterRule::kUnicode, "Le café, ok"), (Words{"café"}));
  // Windows-1252 bytes are read as such under "unicode" only.
  EXPECT_EQ(Cut(LetterRule::kUnicode, "caf\xE9 na\xEFve"), (Words{"café", "naïve"}));
  EXPECT_EQ(Cut(LetterRule::kAsciiLetters, "caf\xE9 na\xEFve"), (Words{"caf", "na", "ve"}));
}

class RunWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(CreateIndexDatabase(file_).ok());
    Open();
  }
  // The writer holds a bare pointer to the database, so it goes first and is made again last.
  void Open() {
    writer_.reset();
    db_.reset();
    ASSERT_TRUE(platform::Database::Open(file_, &db_).ok());
    writer_ = std::make_unique<IndexWriter>(db_.get());
  }
  std::set<std::string> Words() {
    std::vector<std::string> words;
    EXPECT_TRUE(db_->IndexWordsOfDocument("doc", &words).ok());
    return {words.begin(), words.end()};
  }

  testing::TempFolder folder_{"run_words"};
  std::string file_;
  std::unique_ptr<platform::Database> db_;
  std::unique_ptr<IndexWriter> writer_;
};

TEST_F(RunWordsTest, AnEmptyIndexTakesTheOptionsRuleAndKeepsIt) {
  LetterRule rule = LetterRule::kAsciiLetters;
  ASSERT_TRUE(SettleLetterRule(*db_, "unicode", 0, &rule).ok());
  EXPECT_EQ(rule, LetterRule::kUnicode);
  // A new connection shows that the rule was recorded in the file.
  Open();
  EXPECT_EQ(db_->letters(), LetterRule::kUnicode);
  // The same rule again changes nothing.
  EXPECT_TRUE(SettleLetterRule(*db_, "Unicode", 0, &rule).ok());
}

TEST_F(RunWordsTest, ARuleOtherThanTheIndexsIsRefusedUntilTheTableIsRebuilt) {
  ASSERT_TRUE(writer_->WriteWord("Straße", "doc").ok());
  LetterRule rule = LetterRule::kAsciiLetters;
  platform::Status status = SettleLetterRule(*db_, "unicode", 0, &rule);
  EXPECT_EQ(status.number(), platform::kLettersRuleMismatch);
  EXPECT_THAT(status.description(), HasSubstr("table option to -1"));
  EXPECT_EQ(db_->letters(), LetterRule::kAsciiLetters);
  // The option is parsed before the table is considered, so even -1 does not let an unknown rule
  // through.
  status = SettleLetterRule(*db_, "utf-8", -1, &rule);
  EXPECT_EQ(status.number(), platform::kLettersRuleMismatch);
  EXPECT_THAT(status.description(), HasSubstr("\"utf-8\" is no letters rule"));
  // With table -1 the run empties the index first, and marks it anew.
  ASSERT_TRUE(SettleLetterRule(*db_, "unicode", -1, &rule).ok());
  EXPECT_EQ(db_->letters(), LetterRule::kUnicode);
}

TEST_F(RunWordsTest, UnderUnicodeTheWriterComparesPairsAndTheIgnoreListByKey) {
  LetterRule rule = LetterRule::kAsciiLetters;
  ASSERT_TRUE(SettleLetterRule(*db_, "unicode", 0, &rule).ok());
  ASSERT_TRUE(db_->Execute("INSERT INTO verbodenwoord (noway) VALUES ('ECOLE')").ok());
  writer_->SetLetters(rule);
  ASSERT_TRUE(writer_->OpenIgnoreList().ok());
  // The list holds ECOLE without an accent, so the match shows that the key ignores both case and
  // accents; the plural remains another word.
  EXPECT_TRUE(writer_->IsForbiddenWord("école"));
  EXPECT_FALSE(writer_->IsForbiddenWord("écoles"));
  // Seven spellings share three keys: three of café, two of Straße (ß equals SS) and two of ёлка
  // (ё equals Е).
  for (const char* word : {"Café", "CAFÉ", "cafe", "Straße", "STRASSE", "ёлка", "Елка"}) {
    ASSERT_TRUE(writer_->WriteWord(word, "doc").ok()) << word;
  }
  // The form first met stands for the word.
  EXPECT_EQ(Words(), (std::set<std::string>{"Café", "Straße", "ёлка"}));
}

TEST_F(RunWordsTest, UnderTheLettersAToZTheWriterComparesAsAlways) {
  // Only the case of a to z is folded, so é and É stay different and Café and CAFÉ are two words.
  // CAFE falls together with cafe, which leaves three of the four.
  for (const char* word : {"Café", "CAFÉ", "cafe", "CAFE"}) {
    ASSERT_TRUE(writer_->WriteWord(word, "doc").ok()) << word;
  }
  EXPECT_EQ(Words(), (std::set<std::string>{"Café", "CAFÉ", "cafe"}));
}

}  // namespace
}  // namespace quorvel
