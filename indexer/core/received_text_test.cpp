#include "indexer/core/received_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/core/testing/letter_runs.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

std::vector<std::string> Words(std::string_view text) { return testing::LetterRuns(text); }

// Feeds `pieces` to a cutter, then flushes; returns every non-empty piece
// handed out, the flushed one last.
std::vector<std::string> Cut(const std::vector<std::string>& pieces) {
  ReceivedTextCutter cutter;
  std::vector<std::string> out;
  for (const std::string& piece : pieces) {
    std::string taken = cutter.Take(piece);
    if (!taken.empty()) out.push_back(std::move(taken));
  }
  std::string rest = cutter.Flush();
  if (!rest.empty()) out.push_back(std::move(rest));
  EXPECT_EQ(cutter.held(), 0u);
  return out;
}

TEST(ReceivedTextCutterTest, HoldsBackTheTrailingRunOfLetters) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      // A piece that ends at a non-letter passes whole.
      {"ends at blank", {"Hello world "}, {"Hello world "}},
      // A word split across pieces is joined into the next piece.
      {"split word", {"Hel", "lo wor", "ld!"}, {"Hello ", "world!"}},
      // Letters only: held until a non-letter comes.
      {"letters only", {"ab", "cd", "ef", " x"}, {"abcdef ", "x"}},
      // The stream's last word comes out on flush.
      {"last word", {"one two"}, {"one ", "two"}},
      // A held word is finished by a piece that starts with a non-letter.
      {"non-letter first", {"abc", "<p>"}, {"abc<p>"}},
      // Bytes above 0x7f end a word like any non-letter.
      {"high bytes", {"caf\xe9", "s"}, {"caf\xe9", "s"}},
      {"empty pieces", {"", "ab", "", "c.", ""}, {"abc."}},
      {"nothing", {}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cut(c.pieces), c.expected) << c.name;
  }
}

// Whatever the network's cuts, the pieces together are the text, every piece
// but the last ends at a non-letter, and scanning the pieces one by one gives
// the words of the whole text.
TEST(ReceivedTextCutterTest, KeepsEveryWordWholeForEveryCut) {
  const std::string text = "<html><body>Hello, World 42 ab\r\nlinked page text</body></html>";
  const std::vector<std::string> whole_words = Words(text);
  for (size_t a = 0; a <= text.size(); ++a) {
    for (size_t b = a; b <= text.size(); b += 3) {
      const std::vector<std::string> pieces = {text.substr(0, a), text.substr(a, b - a),
                                               text.substr(b)};
      const std::vector<std::string> out = Cut(pieces);
      std::string joined;
      std::vector<std::string> words;
      for (size_t i = 0; i < out.size(); ++i) {
        joined += out[i];
        if (i + 1 < out.size()) {
          EXPECT_FALSE(platform::IsAsciiLetter(out[i].back())) << "cut at " << a << ", " << b;
        }
        for (std::string& w : Words(out[i])) words.push_back(std::move(w));
      }
      EXPECT_EQ(joined, text) << "cut at " << a << ", " << b;
      EXPECT_EQ(words, whole_words) << "cut at " << a << ", " << b;
    }
  }
}

// A run of more letters than a word may have is no word: whether it comes
// whole or in pieces, it is dropped once it has to be held, and the words
// around it come out as usual.
TEST(ReceivedTextCutterTest, DropsARunTooLongForAWordAndKeepsItsNeighbours) {
  const std::string longest(schema::kMaxWordLength, 'q');
  const std::string giant(schema::kMaxWordLength + 1, 'g');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> words;  // of everything handed out
  };
  const Case kCases[] = {
      {"longest word held and kept", {"one ", longest.substr(0, 100), longest.substr(100), " two"},
       {"one", longest, "two"}},
      {"longest word last", {"one ", longest}, {"one", longest}},
      {"giant in pieces", {"one ", giant.substr(0, 200), giant.substr(200), " two"},
       {"one", "two"}},
      {"giant at the end", {"one ", giant}, {"one"}},
      {"giant then more letters", {"one ", giant, "ggg", "gg two three"}, {"one", "two", "three"}},
      {"giant right after a held word",
       {"one tw", "o" + giant.substr(0, 10), giant, ".three"}, {"one", "three"}},
      {"letters without end", {"one ", giant, giant, giant, giant}, {"one"}},
  };
  for (const Case& c : kCases) {
    ReceivedTextCutter cutter;
    std::vector<std::string> words;
    for (const std::string& piece : c.pieces) {
      for (std::string& w : Words(cutter.Take(piece))) words.push_back(std::move(w));
      EXPECT_LE(cutter.held(), schema::kMaxWordLength) << c.name;
    }
    for (std::string& w : Words(cutter.Flush())) words.push_back(std::move(w));
    EXPECT_EQ(words, c.words) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
