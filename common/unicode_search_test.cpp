// The searches' own parts under the letters rule "unicode": the row
// evaluation by keys, and the charset line and form of the pages.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/result_page.h"
#include "common/row_evaluation.h"

namespace quorvel {
namespace {

using platform::LetterRule;

// Whether the probe of `word` is in `value`, as the row evaluation marks it.
bool Hit(const std::string& word, const std::string& value, LetterRule letters) {
  const std::vector<std::string> words = {word};
  RowEvaluator evaluator(words, letters);
  RowEvaluator::Hits hits(evaluator.Blocks(), 0);
  evaluator.Mark(value, &hits);
  return hits[0] != 0;
}

TEST(UnicodeRowEvaluationTest, ProbesAreFoundByTheirKeys) {
  struct Case {
    const char* word;
    const char* value;
    bool unicode;  // under the rule "unicode"
    bool ascii;    // under the rule of a to z
  };
  const Case cases[] = {
      {"+cafe", "Café", true, false},
      {"+CAFÉ", "cafe", true, false},
      {"+straße", "STRASSE", true, false},
      {"+ёлка", "Елка", true, false},
      {"-ecole", "ÉCOLE", true, false},
      // The probe drops the first character, not its first byte.
      {"éa", "xa", true, false},
      {"+Cat", "cAT", true, true},
      {"+cat", "dog", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hit(c.word, c.value, LetterRule::kUnicode), c.unicode) << c.word << " " << c.value;
    EXPECT_EQ(Hit(c.word, c.value, LetterRule::kAsciiLetters), c.ascii)
        << c.word << " " << c.value;
  }
}

TEST(UnicodePageTest, OnlyTheUnicodeRuleNamesTheCharsetAndSendsUtf8) {
  std::vector<std::string> plain, unicode;
  const auto into = [](std::vector<std::string>* lines) {
    return [lines](std::string_view line) {
      lines->emplace_back(line);
      return platform::Status();
    };
  };
  ASSERT_TRUE(WritePageHead("bg.gif", into(&plain)).ok());
  ASSERT_TRUE(WritePageHead("bg.gif", into(&unicode), true).ok());
  EXPECT_EQ(plain.front(), "<html><head><title>Search Result DiveziVuzodAredor</title></head>");
  EXPECT_EQ(unicode.front(),
            "<html><head><meta charset=\"UTF-8\"><title>Search Result DiveziVuzodAredor</title>"
            "</head>");
  EXPECT_EQ(plain.back(), unicode.back());
  EXPECT_EQ(FormStartLine("/cgi-bin/q&x/SEARCH", false),
            "<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/q&amp;x/SEARCH\">");
  EXPECT_EQ(FormStartLine("/cgi-bin/q/SEARCH", true),
            "<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/q/SEARCH\" ACCEPT-CHARSET=\"UTF-8\">");
}

}  // namespace
}  // namespace quorvel
