/*
 * Checks the letters rule from the file up to the searches: that it is recorded, read back on
 * opening and refused when unknown, and that it decides which words a criterion finds. The fixture
 * gives each word a document of its own, so the documents a search lists tell which words matched.
 * The last two tests need no database: they put criteria and a piece of the word copy together by
 * hand.
 */
#include "platform/index/letter_rule.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/index/word_criteria.h"
#include "platform/testing/database_fixture.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The documents a crosstab lists.
std::vector<std::string> Documents(const CrosstabRows& rows) {
  // Keeps the order of the rows, which the ElementsAre checks depend on.
  std::vector<std::string> documents;
  for (const auto& [document, words] : rows) documents.push_back(document);
  return documents;
}

class IndexLetterRuleTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Added before any rule is recorded: the same stored forms serve both rules, so a difference
    // in results comes from the comparing.
    for (const auto& [word, document] : std::vector<std::pair<std::string, std::string>>{
             {"Café", "a"}, {"CAFÉ", "b"}, {"cafe", "c"}, {"École", "d"}, {"Straße", "e"},
             {"ΑΘΉΝΑ", "f"}, {"ёлка", "g"}, {"coffee", "h"}}) {
      ASSERT_TRUE(AddPair(*db_, word, document).ok());
    }
  }

  std::vector<std::string> Search(Database& db, const std::string& criteria) {
    CrosstabRows rows;
    const Status status = ReadCrosstab(db, SearchQuery(criteria), &rows);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return Documents(rows);
  }
};

TEST_F(IndexLetterRuleTest, AFileWithoutTheTableIsOfTheLettersAToZAndStaysSo) {
  EXPECT_EQ(db_->letters(), LetterRule::kAsciiLetters);
  // Recording that rule writes nothing into the file.
  ASSERT_TRUE(db_->RecordLetterRule(LetterRule::kAsciiLetters).ok());
  EXPECT_THAT(Outside(path_, "SELECT name FROM sqlite_schema WHERE name = 'letters'"), IsEmpty());
  // Accents count and case folds for A to Z only, as always.
  EXPECT_THAT(Search(*db_, "( woord LIKE '*cafe*') "), ElementsAre("c"));
  // "Café" differs from the criterion only in its C, which folds. "CAFÉ" (b) stays out because É
  // lies outside A to Z, and "cafe" (c) because it has no accent.
  EXPECT_THAT(Search(*db_, "( woord = 'café') "), ElementsAre("a"));
}

TEST_F(IndexLetterRuleTest, UnicodeRuleIsKeptInTheFileAndFoldsEverySearchOfIt) {
  ASSERT_TRUE(db_->RecordLetterRule(LetterRule::kUnicode).ok());
  // Closing and opening again makes the rule come from the file, not from what the first Database
  // remembers.
  ASSERT_TRUE(db_->Close().ok());
  std::unique_ptr<Database> reopened = OpenSecond();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->letters(), LetterRule::kUnicode);

  struct Case {
    const char* criteria;
    std::vector<std::string> documents;
  };
  // The keys drop case and accents, so "Café", "CAFÉ" and "cafe" all become "cafe", and ё compares
  // as е. "Straße" has the key "strasse", seven characters, so in 'stra?se' the ? stands for the
  // first s of the pair that ß became.
  const Case cases[] = {
      {"( woord LIKE '*cafe*') ", {"a", "b", "c"}},
      {"( woord = 'CAFE') ", {"a", "b", "c"}},
      {"( woord LIKE '*ecol*') ", {"d"}},
      {"( woord LIKE 'stra?se') ", {"e"}},  // ? is one character of the key
      {"( woord LIKE '*ss*') ", {"e"}},
      {"( woord LIKE 'αθηνα') ", {"f"}},
      {"( woord = 'ЕЛКА') ", {"g"}},
      {"( woord LIKE '[c]off*') OR ( woord = 'straße')", {"e", "h"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(*reopened, c.criteria), c.documents) << c.criteria;
  }
  // Criteria of another shape go to the engine, whose LIKE folds as well.
  EXPECT_THAT(Search(*reopened, "woord LIKE '*ecol*' AND bestand = 'd'"), ElementsAre("d"));

  // Back to a to z: the table goes.
  ASSERT_TRUE(reopened->RecordLetterRule(LetterRule::kAsciiLetters).ok());
  // The open Database takes over the recorded rule at once, without being opened again.
  EXPECT_EQ(reopened->letters(), LetterRule::kAsciiLetters);
  // "École" is stored as before, but its É no longer compares as e.
  EXPECT_THAT(Search(*reopened, "( woord LIKE '*ecol*') "), IsEmpty());
}

TEST_F(IndexLetterRuleTest, AnUnknownRuleIsNoIndexThisProgramCanSearch) {
  // Written by raw SQL because WriteLetterRule can store no name but 'unicode'.
  RawSql(path_, "CREATE TABLE letters (rule TEXT); INSERT INTO letters VALUES ('klingon');");
  std::unique_ptr<Database> opened;
  // The unknown name is met on opening, before a search could compare words by the wrong rule.
  const Status status = Database::Open(path_, &opened);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), ::testing::HasSubstr("\"klingon\""));
}

TEST(WordCriteriaLettersTest, UnicodeCriteriaCompareKeys) {
  WordCriteria unicode(LetterRule::kUnicode);
  ASSERT_TRUE(unicode.Parse("( woord LIKE '*ÉCOL*') OR ( woord = 'strasse')"));
  EXPECT_TRUE(unicode.Matches("école", true));
  EXPECT_TRUE(unicode.Matches("Straße", true));
  // One s too few: the key "strase" is not "strasse".
  EXPECT_FALSE(unicode.Matches("Strase", true));
  EXPECT_FALSE(unicode.Matches("école", false));  // a blob equals no text
  WordCriteria ascii;
  ASSERT_TRUE(ascii.Parse("( woord LIKE '*ÉCOL*') OR ( woord = 'strasse')"));
  // By the letters a to z, É and é are different characters, and ß is not ss.
  EXPECT_FALSE(ascii.Matches("école", true));
  EXPECT_FALSE(ascii.Matches("Straße", true));
}

TEST(WordCopyPieceTest, FindBeyondAsciiJudgesOnlyWordsBeyondAscii) {
  using namespace std::string_view_literals;
  // A zero byte stands before each form and after the last. The sv suffix keeps these bytes; a
  // plain C string would end at the first. The forms are lower case already, so the folded text is
  // the same, and the 5 is their number.
  const std::string_view forms = "\0abc\0caf\xC3\xA9\0def\0\xC3\xB1u\0x\0"sv;
  const std::string_view folded = "\0abc\0caf\xC3\xA9\0def\0\xC3\xB1u\0x\0"sv;
  const WordCopyPiece piece(forms, folded, 5);
  std::vector<std::string> judged;
  std::vector<WordCopyPiece::Hit> hits;
  piece.FindBeyondAscii(
      [&](std::string_view form) {
        judged.emplace_back(form);
        return form == "ñu";
      },
      &hits);
  // "abc", "def" and "x" are pure ASCII, so the judge is not called for them; "café" is judged but
  // refused.
  EXPECT_THAT(judged, ElementsAre("café", "ñu"));
  ASSERT_EQ(hits.size(), 1u);
  // Words count from 0 within the piece: abc 0, café 1, def 2, ñu 3.
  EXPECT_EQ(hits[0].word, 3u);
  EXPECT_EQ(piece.Form(hits[0]), "ñu");
}

}  // namespace
}  // namespace quorvel::platform
