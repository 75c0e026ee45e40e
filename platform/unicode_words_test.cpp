#include "platform/unicode_words.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quorvel::platform {
namespace {

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  CutUnicodeWords(text, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

using WordList = std::vector<std::string>;

TEST(CutUnicodeWordsTest, CutsLettersOfEveryScript) {
  struct Case {
    const char* text;
    WordList words;
  };
  const Case cases[] = {
      // Letters beyond a to z belong to the word.
      {"Le café de l'École", {"café", "École"}},
      {"Straße über Größe", {"Straße", "über", "Größe"}},
      {"Ελληνικά κείμενα", {"Ελληνικά", "κείμενα"}},
      {"Привет, мир! ещё", {"Привет", "мир", "ещё"}},
      // Apostrophe and hyphen separate words; digits do too.
      {"aujourd'hui Baden-Württemberg abc123def", {"aujourd", "hui", "Baden", "Württemberg",
                                                   "abc", "def"}},
      // A decomposed accent is stored composed (NFC).
      {"cafe\xCC\x81 ole", {"café", "ole"}},
      // Three characters, not three bytes.
      {"éa ñu ñuu", {"ñuu"}},
      // Chinese is cut by the dictionary; a word of two characters stays.
      {"我们学习中文", {"我们", "学习", "中文"}},
      // Thai too.
      {"ภาษาไทยง่ายมาก", {"ภาษา", "ไทย", "ง่าย", "มาก"}},
      // Ligature characters are letters of the word as written.
      {"\xEF\xAC\x81nance", {"\xEF\xAC\x81nance"}},
      // Marks without a letter before them make no word.
      {"\xCC\x81\xCC\x81\xCC\x81", {}},
      // Invalid bytes separate words and never reach one.
      {"ab\xFF" "cde\xC3", {"cde"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;
}

TEST(CutUnicodeWordsTest, PassesOverRunsLongerThanAWord) {
  std::string text = "ok mot ";
  for (int i = 0; i < 256; ++i) text += "é";
  text += " fin";
  EXPECT_EQ(Words(text), (WordList{"mot", "fin"}));
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "é";
  EXPECT_EQ(Words(longest), WordList{longest});
}

TEST(FoldWordKeyTest, FoldsCaseAndAccentsOfLatinGreekCyrillic) {
  struct Case {
    const char* word;
    const char* key;
  };
  const Case cases[] = {
      {"CAFÉ", "cafe"},
      {"café", "cafe"},
      {"École", "ecole"},
      {"Straße", "strasse"},
      {"STRASSE", "strasse"},
      {"Øre", "ore"},
      {"Œuvre", "oeuvre"},
      {"\xEF\xAC\x81nance", "finance"},  // the ligature fi
      {"ΆΘΗΝΑ", "αθηνα"},
      {"Σοφός", "σοφοσ"},  // final sigma
      {"ЁЛКА", "елка"},
      {"Йогурт", "йогурт"},  // й is a letter of its own
      {"niño", "nino"},
      {"ภาษา", "ภาษา"},
      // Marks of other scripts stay.
      {"ง่าย", "ง่าย"},
      {"हिन्दी", "हिन्दी"},
      {"Cafe", "cafe"},
      {"cafe\xCC\x81", "cafe"},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldWordKey(c.word), c.key) << c.word;
}

TEST(DocumentTextUtf8Test, ReadsUtf8ElseWindows1252) {
  std::string buffer;
  EXPECT_EQ(DocumentTextUtf8("plain", &buffer), "plain");
  EXPECT_EQ(DocumentTextUtf8("caf\xC3\xA9", &buffer), "café");
  EXPECT_EQ(DocumentTextUtf8("\xEF\xBB\xBF" "caf\xC3\xA9", &buffer), "café");
  EXPECT_EQ(DocumentTextUtf8("caf\xE9 \x9C" "uvre", &buffer), "café œuvre");
  EXPECT_TRUE(IsValidUtf8(DocumentTextUtf8("\xFF\xFE\x80", &buffer)));
}

TEST(LetterRuleTest, ReadsTheOption) {
  LetterRule rule = LetterRule::kUnicode;
  EXPECT_TRUE(ParseLetterRule("", &rule));
  EXPECT_EQ(rule, LetterRule::kAsciiLetters);
  EXPECT_TRUE(ParseLetterRule(" Unicode ", &rule));
  EXPECT_EQ(rule, LetterRule::kUnicode);
  EXPECT_FALSE(ParseLetterRule("utf8", &rule));
  EXPECT_EQ(rule, LetterRule::kUnicode);
  EXPECT_EQ(LetterRuleName(LetterRule::kUnicode), "unicode");
  EXPECT_EQ(LetterRuleName(LetterRule::kAsciiLetters), "");
}

TEST(ContainsFoldedTest, ComparesKeys) {
  EXPECT_TRUE(ContainsFolded("École", "COL"));
  EXPECT_TRUE(ContainsFolded("Straße", "ss"));
  EXPECT_FALSE(ContainsFolded("Straße", "sz"));
  EXPECT_EQ(AfterFirstCharacter("école"), "cole");
  EXPECT_EQ(AfterFirstCharacter(""), "");
  EXPECT_EQ(CharacterCount("Straße"), 6u);
}

}  // namespace
}  // namespace quorvel::platform
