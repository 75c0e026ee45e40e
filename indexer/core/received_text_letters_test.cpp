// The received-text cutter under the letters rule "unicode": pieces the
// network cut inside a character or a word of any script come out whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/core/received_text.h"
#include "platform/unicode_words.h"

namespace quorvel {
namespace {

std::vector<std::string> WordsOf(const std::vector<std::string>& pieces, std::size_t* most_held) {
  ReceivedTextCutter cutter;
  cutter.SetLetters(platform::LetterRule::kUnicode);
  std::string text;
  *most_held = 0;
  for (const std::string& piece : pieces) {
    const std::string out = cutter.Take(piece);
    EXPECT_TRUE(platform::IsValidUtf8(out)) << piece;
    text += out + "|";  // a piece boundary separates words as the run cuts them
    *most_held = std::max(*most_held, cutter.held());
  }
  text += cutter.Flush();
  std::vector<std::string> words;
  platform::CutUnicodeWords(text, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

TEST(ReceivedTextLettersTest, PiecesCutInsideCharactersOrWordsGiveWholeWords) {
  std::size_t most_held = 0;
  // "Straße" cut between the two bytes of ß, "中文" inside its first character.
  EXPECT_EQ(WordsOf({"<p>Die Stra\xC3", "\x9F" "e und ", "\xE4\xB8", "\xAD\xE6\x96\x87</p>"},
                    &most_held),
            (std::vector<std::string>{"Die", "Straße", "und", "中文"}));
  // A run of other scripts longer than any word is handed out at whole
  // characters, never held without bound and never dropped.
  std::string long_run;
  for (int i = 0; i < 700; ++i) long_run += "\xD0\xB4";  // д
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < long_run.size(); i += 7) pieces.push_back(long_run.substr(i, 7));
  pieces.push_back(" мир");
  const std::vector<std::string> words = WordsOf(pieces, &most_held);
  EXPECT_LE(most_held, ReceivedTextCutter::kMaxHeldCharacterBytes + 7);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "мир");
}

}  // namespace
}  // namespace quorvel
