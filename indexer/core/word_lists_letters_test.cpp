// The word-list window's reading of the index under the letters rule
// "unicode": the letter filter and the one form per word compare by key.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/index_database.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/word_lists.h"
#include "platform/database.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;

class WordListLettersTest : public ::testing::Test {
 protected:
  void Fill(platform::LetterRule rule) {
    file_ = folder_.File("Quorvel.mdb");
    ASSERT_TRUE(CreateIndexDatabase(file_).ok());
    ASSERT_TRUE(platform::Database::Open(file_, &db_).ok());
    ASSERT_TRUE(db_->RecordLetterRule(rule).ok());
    IndexWriter writer(db_.get());
    writer.SetLetters(rule);
    for (const char* word : {"École", "ecole", "Café", "eau", "Ébène"}) {
      ASSERT_TRUE(writer.WriteWord(word, "a.htm").ok());
    }
    ASSERT_TRUE(writer.WriteWord("cafe", "b.htm").ok());
  }

  testing::TempFolder folder_{"word_list_letters"};
  std::string file_;
  std::unique_ptr<platform::Database> db_;
};

TEST_F(WordListLettersTest, UnicodeFilterTakesAccentedInitialsAndOneFormPerWord) {
  Fill(platform::LetterRule::kUnicode);
  std::vector<std::string> words;
  // "ecole" went in as École's pair of a.htm, so it is no word of its own.
  ASSERT_TRUE(ReadIndexWords(*db_, "E", &words).ok());
  EXPECT_THAT(words, ElementsAre("eau", "Ébène", "École"));
  // "cafe" (b.htm) comes first in the column's order and stands for "Café".
  ASSERT_TRUE(ReadIndexWords(*db_, "", &words).ok());
  EXPECT_THAT(words, ElementsAre("cafe", "eau", "Ébène", "École"));
}

TEST_F(WordListLettersTest, IgnoringAWordUnderUnicodeDeletesEverySpellingOfIt) {
  Fill(platform::LetterRule::kUnicode);
  std::unique_ptr<platform::Recordset> lookup;
  ASSERT_TRUE(OpenIgnoreLookup(*db_, &lookup).ok());
  ASSERT_TRUE(IgnoreWord(*db_, *lookup, "CAFE", /*delete_rows=*/true).ok());
  std::vector<std::string> words;
  ASSERT_TRUE(ReadIndexWords(*db_, "", &words).ok());
  EXPECT_THAT(words, ElementsAre("eau", "Ébène", "École"));
}

TEST_F(WordListLettersTest, LettersAToZFilterAsAlways) {
  Fill(platform::LetterRule::kAsciiLetters);
  std::vector<std::string> words;
  ASSERT_TRUE(ReadIndexWords(*db_, "E", &words).ok());
  EXPECT_THAT(words, ElementsAre("eau", "ecole"));
}

}  // namespace
}  // namespace quorvel
