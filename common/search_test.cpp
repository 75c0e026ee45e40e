/*
 * Checks the page writer on its own, with no database behind it. Fixed rows go in through an
 * in-memory crosstab, WriteSearchResult judges them against the search words, and the HTML lines
 * it hands to a sink are collected and compared. Since the rows come ready-made, no criteria
 * filter them first, so a row that matches none of the words still reaches the writer. The tests
 * cover full pages, which rows are listed, and where a page stops when something fails.
 */
#include "common/search.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/result_page.h"
#include "common/search_words.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

struct FakeRow {
  std::string heading;
  std::vector<std::string> values;
};

// A crosstab over fixed rows; MoveNext fails on `fail_at` (a row index).
class FakeCrosstab final : public platform::Crosstab {
 public:
  // The rows are taken by value, so a test that passes the shared kAnimalRows works on its own
  // copy. The default fail_at can never equal a row index here, so such a crosstab never fails.
  explicit FakeCrosstab(std::vector<FakeRow> rows, size_t fail_at = SIZE_MAX)
      : rows_(std::move(rows)), fail_at_(fail_at) {}
  bool AtEnd() const override { return at_ >= rows_.size(); }
  platform::Status MoveNext() override {
    // The failure comes on leaving row fail_at, not on reaching it: that row can still be read,
    // and at_ stays where it was.
    if (at_ == fail_at_) return platform::Status::Failure(platform::kEngineErrorBase + 10,
                                                          "read crosstab: disk I/O error");
    ++at_;
    return platform::Status();
  }
  // Valid only while AtEnd() is false, as the index is not checked. The reference points into
  // rows_ and lives as long as the crosstab.
  const std::string& RowHeading() const override { return rows_[at_].heading; }
  const std::vector<std::string>& RowValues() const override { return rows_[at_].values; }

 private:
  std::vector<FakeRow> rows_;
  size_t fail_at_;
  size_t at_ = 0;
};

class PageLines {
 public:
  // The returned sink holds a pointer to this object, so the PageLines must outlive each use of
  // it.
  LineSink Sink() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return platform::Status();
    };
  }
  std::vector<std::string> lines;
};

std::string Linked(const std::string& href, const std::string& label) {
  return "<tr><td align=center><A HREF=\"" + href + "\">" + label + "</a></td></tr>";
}

ResultPageSettings DesktopSettings() {
  ResultPageSettings settings;
  settings.text = "/docs/";
  settings.http = "http://site/";
  settings.background = "bg.gif";
  settings.date = "07-03-2024";
  return settings;
}

// Category and hotdog hold the searched words only as a part, and Category in another case, so
// these rows also show that a hit needs neither a whole word nor equal case.
const std::vector<FakeRow> kAnimalRows = {
    {"/docs/both.htm", {"cat", "dog"}},
    {"/docs/cat.htm", {"Category"}},
    {"/docs/dog.htm", {"hotdog"}},
};

TEST(WriteSearchResultTest, WritesTheWholeDesktopPage) {
  FakeCrosstab crosstab(kAnimalRows);
  SearchState state;
  PageLines page;
  SearchReport report;
  // The desktop order skips hyphens, so -dog sorts as dog and lands after cat. That order matters:
  // with -dog last, both.htm is left out.
  const std::vector<std::string> words = OrderSearchWords({"-dog", "cat"}, WordOrder::kDesktop);
  ASSERT_TRUE(
      WriteSearchResult(words, &crosstab, DesktopSettings(), &state, page.Sink(), &report).ok());
  EXPECT_THAT(page.lines,
              ElementsAre("<html><head><title>Search Result DiveziVuzodAredor</title></head>",
                          "<body background=\"bg.gif\">", "<H2>Search Result for '",
                          "cat -dog :</H2><center><table>",
                          Linked("http://site/cat.htm", "cat.htm"), "</table></center>",
                          "<hr><br>", HomePageLine(), "07-03-2024", "</BODY></HTML>"));
  // rows counts the rows read, listed only those that got a link.
  EXPECT_EQ(report.rows, 3);
  EXPECT_EQ(report.listed, 1);
}

TEST(WriteSearchResultTest, ListsRowsByTheSearchWordsAndTheirOrder) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> listed;
  } kCases[] = {
      // Plain words never exclude, not even a row that none of them hits.
      {{"cat"}, {"/docs/both.htm", "/docs/cat.htm", "/docs/dog.htm"}},
      {{"cat", "dog"}, {"/docs/both.htm", "/docs/cat.htm", "/docs/dog.htm"}},
      {{"+cat", "+dog"}, {"/docs/both.htm"}},
      {{"cat", "-dog"}, {"/docs/cat.htm"}},
      {{"-dog", "cat"}, {"/docs/both.htm", "/docs/cat.htm"}},
      {{"+cat", "dog"}, {"/docs/both.htm", "/docs/dog.htm"}},
      {{"-dog"}, {}},
  };
  for (const auto& c : kCases) {
    FakeCrosstab crosstab(kAnimalRows);
    // A fresh state for each case, because AndMode outlives a search and a + word in one case
    // could change the next.
    SearchState state;
    std::vector<std::string> links;
    const LineSink sink = [&links](std::string_view line) {
      if (line.find("<td align=center><A HREF") != std::string_view::npos) {
        links.emplace_back(line);  // a link row, not the footer's home-page link
      }
      return platform::Status();
    };
    ResultPageSettings settings = DesktopSettings();
    // With http empty the heading is kept whole, so the link and its label are both the plain
    // path.
    settings.http.clear();
    ASSERT_TRUE(WriteSearchResult(c.words, &crosstab, settings, &state, sink, nullptr).ok());
    std::vector<std::string> expected;
    for (const std::string& r : c.listed) expected.push_back(Linked(r, r));
    EXPECT_THAT(links, ElementsAreArray(expected)) << ::testing::PrintToString(c.words);
  }
}

TEST(WriteSearchResultTest, EmptyResultHasTheNoFilesRowAndAllRowsOutHaveNone) {
  FakeCrosstab empty({});
  SearchState state;
  PageLines page;
  ASSERT_TRUE(
      WriteSearchResult({"cat"}, &empty, DesktopSettings(), &state, page.Sink(), nullptr).ok());
  // Four lines come before the rows on a desktop page: title, body, heading and the words.
  EXPECT_EQ(page.lines[4], "<tr><td align=center>No files found!</td></tr>");
  EXPECT_EQ(page.lines[5], "</table></center>");

  FakeCrosstab dogs(kAnimalRows);
  PageLines none;
  ASSERT_TRUE(
      WriteSearchResult({"-dog"}, &dogs, DesktopSettings(), &state, none.Sink(), nullptr).ok());
  // Rows existed but were all left out, so the table stays empty without the no-files row. Nine
  // lines are the ten of a page with one link, less that link.
  EXPECT_EQ(none.lines[4], "</table></center>");
  EXPECT_EQ(none.lines.size(), 9u);
}

TEST(WriteSearchResultTest, WebPageStartsAtTheHeading) {
  FakeCrosstab crosstab(kAnimalRows);
  SearchState state;
  PageLines page;
  ResultPageSettings settings = DesktopSettings();
  // The web page has no title or body line, so its first row is at index 2 instead of 4.
  settings.web = WebPageParts{true, "/cgi/q/SEARCH", "+cat"};
  ASSERT_TRUE(WriteSearchResult({"+cat"}, &crosstab, settings, &state, page.Sink(), nullptr).ok());
  ASSERT_GE(page.lines.size(), 3u);
  EXPECT_EQ(page.lines[0], "<H2>Search Result for '");
  EXPECT_EQ(page.lines[1], "+cat  (exact match):</H2><center><table>");
  EXPECT_EQ(page.lines[2], Linked("http://site/both.htm", "both.htm"));
  EXPECT_EQ(page.lines.back(), "</BODY></HTML>");
}

// An empty word arises from two spaces in a row: "cat  dog" splits into cat, an empty word and
// dog.
TEST(WriteSearchResultTest, EmptySearchWordFailsOnTheFirstRow) {
  FakeCrosstab crosstab(kAnimalRows);
  SearchState state;
  PageLines page;
  const platform::Status status =
      WriteSearchResult({"", "cat"}, &crosstab, DesktopSettings(), &state, page.Sink(), nullptr);
  EXPECT_EQ(status.number(), platform::kInvalidProcedureCall);
  EXPECT_EQ(page.lines.size(), 4u);  // the page stops after its heading

  // With no rows there is nothing to evaluate: the page is complete.
  FakeCrosstab empty({});
  PageLines complete;
  ASSERT_TRUE(
      WriteSearchResult({""}, &empty, DesktopSettings(), &state, complete.Sink(), nullptr).ok());
  EXPECT_EQ(complete.lines.back(), "</BODY></HTML>");
}

TEST(WriteSearchResultTest, UnreadableShortcutAndEngineFailuresEndThePage) {
  testing::TempFolder folder;
  SearchState state;
  {
    // The second heading names a shortcut that was never created. The first row is already sent
    // when reading it fails, and no closing lines follow.
    FakeCrosstab crosstab({{"/docs/a.htm", {"cat"}}, {folder.File("gone.url"), {"cat"}}});
    PageLines page;
    const platform::Status status =
        WriteSearchResult({"cat"}, &crosstab, DesktopSettings(), &state, page.Sink(), nullptr);
    EXPECT_FALSE(status.ok());
    EXPECT_THAT(status.description(), HasSubstr("gone.url"));
    EXPECT_EQ(page.lines.back(), Linked("http://site/a.htm", "a.htm"));
  }
  {
    // Row 0 is written before the move past it fails, so its link is the last line of the page.
    FakeCrosstab crosstab(kAnimalRows, /*fail_at=*/0);
    PageLines page;
    const platform::Status status =
        WriteSearchResult({"cat"}, &crosstab, DesktopSettings(), &state, page.Sink(), nullptr);
    // The engine's own error number reaches the caller unchanged.
    EXPECT_EQ(status.number(), platform::kEngineErrorBase + 10);
    EXPECT_EQ(page.lines.back(), Linked("http://site/both.htm", "both.htm"));
  }
}

}  // namespace
}  // namespace quorvel
