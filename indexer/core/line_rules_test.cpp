#include "indexer/core/line_rules.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"

namespace quorvel {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  CutWords(line, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

struct CutCase {
  std::string line;
  std::vector<std::string> words;
};

TEST(CutWordsTest, FollowsTheCuttingTable) {
  const std::string longest(schema::kMaxWordLength, 'L');
  const std::string giant(schema::kMaxWordLength + 1, 'g');
  const CutCase cases[] = {
      // A run longer than a stored word may be is passed over; its
      // neighbours on the line are words as usual.
      {"before " + giant + " after", {"before", "after"}},
      {giant + "," + longest + "." + giant, {longest}},
      {"x" + std::string(50000000 / 1000, 'a') + "y", {}},
      // Digits and punctuation separate; case is kept as written.
      {"Hello, world; HELLO 42times", {"Hello", "world", "HELLO", "times"}},
      // Short words are still words here; WriteWord drops them.
      {"a an is the", {"a", "an", "is", "the"}},
      // Markup is ordinary text: tag and entity names are words.
      {"<p class=\"x\">one&nbsp;two</p>", {"p", "class", "x", "one", "nbsp", "two", "p"}},
      // Accented letters, bytes of 0x80 and up and control bytes separate.
      {"caf\xc3\xa9 na\xefve d\xe9j\xe0", {"caf", "na", "ve", "d", "j"}},
      {std::string("ab\0cd\x01" "ef", 8), {"ab", "cd", "ef"}},
      // Letters at both ends, and nothing but separators.
      {"word", {"word"}},
      {"  \t..;", {}},
      {"", {}},
      // Underscore and the characters beside the letter ranges separate.
      {"snake_case [x] `y` @z{w}", {"snake", "case", "x", "y", "z", "w"}},
  };
  for (const CutCase& c : cases) {
    EXPECT_THAT(Words(c.line), ElementsAreArray(c.words)) << "line \"" << c.line << '"';
  }
}

struct LinkLineCase {
  const char* line;
  const char* http;  // the own site's address, as the option holds it
  bool link_line;
  const char* link;  // ExtractHttpLink of the line
};

TEST(LinkRulesTest, FollowsTheLinkTable) {
  const LinkLineCase cases[] = {
      // A line naming another site is a link line; the link runs to the end.
      {"see <a href=\"http://other.example/a.htm\">", "http://www.own.example/", true,
       "http://other.example/a.htm"},
      // Two links give one record, from the first "http://" on.
      {"http://a.example/ and http://b.example/", "http://own.example/", true,
       "http://a.example/ and http://b.example/"},
      // The tag close is cut from the end wherever the pair stands.
      {"<a href=\"http://a.example/x\">text</a>", "http://own.example/", true,
       "http://a.example/x\">text</"},
      // "http" without "http://" is a link line with an empty link.
      {"https://secure.example/ or http:/broken", "http://own.example/", true, ""},
      {"the word http alone", "http://own.example/", true, ""},
      // A line holding the own address is not a link line, even with others.
      {"<a href=\"http://own.example/page.htm\">", "http://own.example/", false,
       "http://own.example/page.htm"},
      {"http://other.example/ and http://own.example/", "http://own.example/", false,
       "http://other.example/ and http://own.example/"},
      // An empty address is in every line: no links at all.
      {"http://other.example/", "", false, "http://other.example/"},
      // Exact letter case: "HTTP" is not "http".
      {"HTTP://other.example/", "http://own.example/", false, ""},
      {"Http://other.example/", "http://own.example/", false, ""},
      // No "http" at all.
      {"plain words", "http://own.example/", false, ""},
  };
  for (const LinkLineCase& c : cases) {
    EXPECT_EQ(IsLinkLine(c.line, c.http), c.link_line)
        << "line \"" << c.line << "\", own \"" << c.http << '"';
    EXPECT_EQ(ExtractHttpLink(c.line), c.link) << "line \"" << c.line << '"';
  }
}

TEST(LinkRulesTest, OwnWebsiteComparesExactCase) {
  EXPECT_TRUE(IsOwnWebsite("go to http://own.example/x", "http://own.example/"));
  EXPECT_FALSE(IsOwnWebsite("go to HTTP://OWN.EXAMPLE/x", "http://own.example/"));
  EXPECT_TRUE(IsOwnWebsite("anything", ""));
}

}  // namespace
}  // namespace quorvel
