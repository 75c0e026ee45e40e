#include "common/result_pages.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(PageSizeOfTest, OnlyWholeNumbersFromOneToTheLimitSwitchThePagesOn) {
  const struct {
    const char* option;
    std::size_t size;
    bool refused;
  } cases[] = {
      // Off: today's page, and nothing to report.
      {"", 0, false},
      {"0", 0, false},
      {" 0 ", 0, false},
      {"1", 1, false},
      {" 10 ", 10, false},
      {"1000", 1000, false},
      // Anything else keeps today's page, and the log says so.
      {"1001", 0, true},
      {"99999999999999999999999", 0, true},
      {"-5", 0, true},
      {"10x", 0, true},
      {"ten", 0, true},
      {"1 0", 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageSizeOf(c.option), c.size) << '"' << c.option << '"';
    EXPECT_EQ(IsRefusedPageSize(c.option), c.refused) << '"' << c.option << '"';
  }
}

TEST(RequestedPageTest, UnreadablePagesArePageOne) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 1},  {"1", 1},     {"7", 7},       {" 3 ", 3}, {"0", 1}, {"-2", 1},
      {"x", 1}, {"2x", 1},    {"1e3", 1},     {"%00", 1},
      // Huge numbers are held at a bound far past any result.
      {"123456789012345678901234567890", std::int64_t{1} << 40},
  };
  for (const auto& [text, page] : cases) EXPECT_EQ(RequestedPage(text), page) << text;
}

// The ranking a page shows, worked out from the whole result: by score,
// highest first, ties in the order the rows came.
std::vector<std::string> Expected(const std::vector<std::pair<std::size_t, std::string>>& rows,
                                  std::size_t page_size, std::int64_t page) {
  std::vector<std::pair<std::size_t, std::string>> ranked = rows;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const auto size = static_cast<std::int64_t>(page_size);
  const std::int64_t pages =
      std::max<std::int64_t>(1, (static_cast<std::int64_t>(ranked.size()) + size - 1) / size);
  page = std::min(page, pages);
  std::vector<std::string> shown;
  for (std::int64_t r = (page - 1) * size;
       r < std::min<std::int64_t>(static_cast<std::int64_t>(ranked.size()), page * size); ++r)
    shown.push_back(ranked[static_cast<std::size_t>(r)].second);
  return shown;
}

TEST(PageSelectionTest, RanksByScoreKeepsTheOrderOfTiesAndMendsPagesPastTheEnd) {
  PageSelection selection(2, 1, 4);
  const std::pair<std::size_t, const char*> rows[] = {
      {1, "a"}, {3, "b"}, {1, "c"}, {3, "d"}, {2, "e"}};
  for (const auto& [score, heading] : rows) selection.Add(score, heading);
  EXPECT_EQ(selection.total(), 5);
  EXPECT_EQ(selection.pages(), 3);
  EXPECT_THAT(selection.Rows(), ElementsAre("b", "d"));

  PageSelection last(2, 9, 4);
  for (const auto& [score, heading] : rows) last.Add(score, heading);
  EXPECT_EQ(last.page(), 3);
  EXPECT_EQ(last.first_rank(), 4);
  EXPECT_THAT(last.Rows(), ElementsAre("c"));

  PageSelection empty(10, 5, 2);
  EXPECT_EQ(empty.page(), 1);
  EXPECT_THAT(empty.Rows(), ElementsAre());
}

// Every page of many random results, the pages past the end among them,
// against the ranking of the whole result: the rows held (heads and tails
// of each score) always make the page.
TEST(PageSelectionTest, EveryPageMatchesTheRankingOfTheWholeResult) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t scores = 1 + random() % 4, page_size = 1 + random() % 5;
    std::vector<std::pair<std::size_t, std::string>> rows;
    const std::size_t count = random() % 40;
    for (std::size_t i = 0; i < count; ++i)
      rows.emplace_back(random() % scores, "d" + std::to_string(i));
    for (std::int64_t page = 1; page <= 12; ++page) {
      PageSelection selection(page_size, page, scores);
      for (const auto& [score, heading] : rows) selection.Add(score, heading);
      ASSERT_EQ(selection.Rows(), Expected(rows, page_size, page))
          << "round " << round << " page " << page << " size " << page_size;
    }
  }
}

TEST(DocumentTitleTest, TitleTextOrFirstLineWithoutMarkup) {
  const struct {
    const char* start;
    bool plain;
    const char* title;
  } cases[] = {
      {"<html><head><TITLE>2. Built-in Functions &#8212; Python</TITLE>", false,
       "2. Built-in Functions \xE2\x80\x94 Python"},
      {"<title>\n  Two\n  lines </title>", false, "Two lines"},
      // Markup inside the title is dropped, references decoded (escaped when shown).
      {"<title><script>alert(1)</script>A &lt;b&gt; &amp; c</title>", false, "A <b> & c"},
      {"<title lang=en>x</title>", false, "x"},
      // No title element, or one that never closes: no title.
      {"<html><body>text</body></html>", false, ""},
      {"<title>open", false, ""},
      // Plain text: the first line that is not blank.
      {"\r\n  \r\n  First line  \r\nsecond", true, "First line"},
      {"*******\n=====\n  Built-in Types\n", true, "Built-in Types"},
      {"", true, ""},
      {"<title>kept as text</title>", true, "<title>kept as text</title>"},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentTitle(c.start, c.plain), c.title) << c.start;
  // At most kMaxTitleBytes, never inside a UTF-8 character.
  std::string long_title = "<title>";
  for (int i = 0; i < 200; ++i) long_title += "\xC3\xA9";
  const std::string title = DocumentTitle(long_title + "</title>", false);
  EXPECT_EQ(title.size(), 254u);
  EXPECT_EQ(title, std::string(CutUtf8(title, 255)));
}

TEST(VisibleTextTest, DropsTagsCommentsAndHiddenElementsAcrossLines) {
  VisibleText text(false);
  std::vector<std::string> lines;
  for (const char* line : {"<html><head><title>T</title>", "<script>var cat = 1;", "</script>",
                           "</head><body><!-- cat", "comment -->Seen <a", "href=\"cat\">link</a>",
                           "<style>p{}</style>a&nbsp;b &#x41; &bogus; &#0;",
                           "<p>one<code>word</code>.</p><p>two</p>"}) {
    lines.push_back(text.Line(line));
  }
  // Inline elements keep a word whole; others part words.
  EXPECT_THAT(lines, ElementsAre("", "", "", "", "Seen", "link", "a b A &bogus; &#0;",
                                 "oneword. two"));
}

TEST(ContextLineTest, MarksTheTermsEscapesAndCutsAroundTheFirst) {
  const std::vector<std::string> terms = ContextTerms({"+cat", "-dog", "Eel", "", "-"});
  EXPECT_THAT(terms, ElementsAre("cat", "Eel"));
  const struct {
    std::string line;
    std::optional<std::string> context;
  } cases[] = {
      {"no match here", std::nullopt},
      {"A CAT & an eel", "A <b>CAT</b> &amp; an <b>eel</b>"},
      {"<b>\"cat\"</b>", "&lt;b&gt;&quot;<b>cat</b>&quot;&lt;/b&gt;"},
      {"concatenate", "con<b>cat</b>enate"},
      // Terms side by side are each marked, in the line's own case.
      {"eelcat", "<b>eel</b><b>cat</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContextLine(c.line, terms), c.context) << c.line;

  std::string words;
  for (int i = 0; i < 100; ++i) words += "w\xC3\xA9rd ";
  const std::string line = words + "cat " + words;
  const std::optional<std::string> context = ContextLine(line, terms);
  ASSERT_TRUE(context.has_value());
  EXPECT_THAT(*context, HasSubstr("<b>cat</b>"));
  EXPECT_EQ(context->substr(0, 3), "...");
  EXPECT_EQ(context->substr(context->size() - 3), "...");
  EXPECT_LE(context->size(), kContextBytes + 20);
  // Cut at blanks: every cut word is whole.
  EXPECT_THAT(*context, HasSubstr("...w\xC3\xA9rd "));
  EXPECT_THAT(*context, HasSubstr(" w\xC3\xA9rd..."));

  // The longest of two terms that start at one place is marked; a term
  // longer than the context is shown whole.
  EXPECT_EQ(ContextLine("a category", {"cat", "catego"}), "a <b>catego</b>ry");
  const std::string long_term(300, 'x');
  const std::optional<std::string> whole =
      ContextLine(std::string(500, 'a') + " " + long_term + " " + std::string(500, 'b'), {long_term});
  ASSERT_TRUE(whole.has_value());
  EXPECT_THAT(*whole, HasSubstr("<b>" + long_term + "</b>"));
}

TEST(ContextLineTest, UnderUnicodeLettersCompareByKeyAndMarkTheLinesOwnCharacters) {
  using platform::LetterRule;
  const struct {
    std::string line;
    std::vector<std::string> terms;
    std::optional<std::string> context;
  } cases[] = {
      {"Le Caf\xC3\xA9 de Paris", {"cafe"}, "Le <b>Caf\xC3\xA9</b> de Paris"},
      {"\xC3\x89" "COLE & coll\xC3\xA8ge", {"ecol"}, "<b>\xC3\x89" "COL</b>E &amp; coll\xC3\xA8ge"},
      // A key longer or shorter than the characters it comes from.
      {"Die Stra\xC3\x9F" "e", {"strasse"}, "Die <b>Stra\xC3\x9F" "e</b>"},
      {"\xEF\xAC\x81nance", {"fin"}, "<b>\xEF\xAC\x81n</b>ance"},
      // Cyrillic: a capital with its small letter; a term typed in capitals.
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x80\x94 x",
       {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90"},
       "<b>\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0</b> \xE2\x80\x94 x"},
      // A line of Windows-1252 is shown as UTF-8.
      {"caf\xE9 noir", {"CAF\xC3\x89"}, "<b>caf\xC3\xA9</b> noir"},
      {"nothing <here>", {"cafe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextLine(c.line, c.terms, LetterRule::kUnicode), c.context) << c.line;
  }
  // The rule of a to z compares bytes, as it always did.
  EXPECT_EQ(ContextLine("Le Caf\xC3\xA9", {"cafe"}, LetterRule::kAsciiLetters), std::nullopt);
  EXPECT_EQ(ContextLine("Le CAFE", {"cafe"}, LetterRule::kAsciiLetters), "Le <b>CAFE</b>");

  // A long line is cut at blanks and between characters, the hit whole.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "\xD1\x8F\xD0\xB7 ";
  const std::string line = words + "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 " + words;
  const std::optional<std::string> context =
      ContextLine(line, {"\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"}, LetterRule::kUnicode);
  ASSERT_TRUE(context.has_value());
  EXPECT_THAT(*context, HasSubstr("<b>\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0</b>"));
  EXPECT_THAT(*context, HasSubstr("...\xD1\x8F\xD0\xB7 "));
  EXPECT_TRUE(platform::IsValidUtf8(*context));
}

TEST(ResultPagesTest, CountsAndFormValues) {
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatCount(999), "999");
  EXPECT_EQ(FormatCount(40278), "40,278");
  EXPECT_EQ(FormatCount(1234567), "1,234,567");
  EXPECT_EQ(FormEncode("a b+c&d=\"<%>\xE9"), "a+b%2Bc%26d%3D%22%3C%25%3E%E9");
  EXPECT_EQ(PageAddress({true, "/cgi/Q/SEARCH", "x&y"}, 3),
            "?dZoeken=x%26y&exactmatch=false&page=3");
  std::string href, text;
  SplitLinkRow("<tr><td align=center><A HREF=\"http://h/a&amp;b\">a&amp;b</a></td></tr>", &href,
               &text);
  EXPECT_EQ(href, "http://h/a&amp;b");
  EXPECT_EQ(text, "a&amp;b");
}

TEST(WriteResultPagesTest, LinksToOtherPagesAndEscapesWhatItShows) {
  ResultPageSettings settings;
  settings.date = "04-03-2025";
  settings.web = WebPageParts{false, "/q\"/SEARCH", "<x>"};
  ResultPageFacts facts;
  facts.SearchWords = {"<x>"};
  facts.total = 95;
  facts.page = 5;
  facts.pages = 10;
  facts.first_rank = 40;
  ResultPageRow row;
  row.href = "http://h/a.htm";
  row.address = "http://h/a.htm";
  row.title = "<script>";
  row.size = 12345;
  std::vector<std::string> lines;
  ASSERT_TRUE(WriteResultPages(facts, {row}, settings, [&](std::string_view line) {
                lines.emplace_back(line);
                return platform::Status();
              }).ok());
  EXPECT_THAT(lines, ::testing::Contains("<H2>Search Result for '&lt;x&gt;  (no exact match):</H2>"));
  EXPECT_THAT(lines, ::testing::Contains("<p align=center>Documents 41 to 41 of 95</p>"));
  EXPECT_THAT(lines, ::testing::Contains(
                         "<tr><td align=left>41. <A HREF=\"http://h/a.htm\"><b>&lt;script&gt;</b>"
                         "</A><br><small>http://h/a.htm - 12,345 bytes</small><br>&nbsp;</td></tr>"));
  std::string links;
  for (const std::string& line : lines)
    if (line.find("Previous") != std::string::npos) links = line;
  // The first, the last and four around this one; "..." for the gaps.
  for (const char* page : {"page=1\">1<", "page=4\">4<", "page=9\">9<", "page=10\">10<"})
    EXPECT_THAT(links, HasSubstr(page));
  EXPECT_THAT(links, HasSubstr("<b>5</b>"));
  EXPECT_THAT(links, HasSubstr("HREF=\"?dZoeken=%3Cx%3E&amp;page=4\""));
}

}  // namespace
}  // namespace quorvel
