/*
 * Checks the pieces of the HTML result page against their exact expected text, so a change to one
 * byte of fixed markup or to the escaping makes a test fail. References that need no file run
 * through one table of cases; shortcuts are written to a temporary folder first, because LinkRow
 * reads the address out of them. The page tests hand a collecting sink to the writers in page
 * order and compare the list of lines it gathered. One sink that fails on purpose shows that a
 * page ends at the first failure.
 */
#include "common/result_page.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

// Line 8 of every page: the maker's home page as a link.
constexpr char kHomePageLink[] =
    "<A HREF=\"http://www.torvak.example/\">http://www.torvak.example/</a>";

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Puts `href` and `label` in as they are given. A case therefore spells out the escaped text it
// expects, and a missing or doubled escape in LinkRow shows up as a difference.
std::string Linked(const std::string& href, const std::string& label) {
  return "<tr><td align=center><A HREF=\"" + href + "\">" + label + "</a></td></tr>";
}

// The cut compares characters, not folders: with the root "/docs" the slash stays and
// "/sub/page.htm" is left, while "/docs/" leaves "sub/page.htm". A root longer than the path, one
// in another case and one that stands further inside the path all leave the path whole.
TEST(StripDocumentRootTest, CutsTheRootOnlyWhenThePathStartsWithIt) {
  const struct {
    const char* path;
    const char* text;
    const char* expected;
  } kCases[] = {
      {"/docs/sub/page.htm", "/docs/", "sub/page.htm"},
      {"/docs/sub/page.htm", "/docs", "/sub/page.htm"},
      {"/docs/sub/page.htm", "/Docs/", "/docs/sub/page.htm"},
      {"/docs/sub/page.htm", "", "/docs/sub/page.htm"},
      {"/docs/", "/docs/", ""},
      {"/doc", "/docs/", "/doc"},
      {"/other/docs/a.htm", "/docs/", "/other/docs/a.htm"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StripDocumentRoot(c.path, c.text), c.expected)
        << "path \"" << c.path << "\", text \"" << c.text << '"';
  }
}

// `rule` names the case in failure messages, and `row` is the whole expected row. The three fields
// between them are LinkRow's arguments in its own order.
struct LinkCase {
  const char* rule;
  std::string reference;
  std::string http;
  std::string text;
  std::string row;
};

TEST(LinkRowTest, ChoosesTheFirstRuleThatApplies) {
  const std::vector<LinkCase> kCases = {
      // With no site address every reference links to itself.
      {"empty http", "/docs/sub/page.htm", "", "/docs/",
       Linked("/docs/sub/page.htm", "/docs/sub/page.htm")},
      {"empty http, web reference", "http://host/a.htm", "", "/docs/",
       Linked("http://host/a.htm", "http://host/a.htm")},
      {"empty http, shortcut not read", "/docs/missing.url", "", "/docs/",
       Linked("/docs/missing.url", "/docs/missing.url")},
      // A web address is rebuilt from host and path.
      {"web", "http://host/a/b.htm", "http://site/", "/docs/",
       Linked("http://host/a/b.htm", "host/a/b.htm")},
      {"web with port and tag close", "http://host:81/a.htm\">", "http://site/", "/docs/",
       Linked("http://host:81/a.htm", "host:81/a.htm")},
      {"web without path", "http://host", "http://site/", "/docs/",
       Linked("http://host/", "host/")},
      {"web reference ending in url", "http://host/list.url", "http://site/", "/docs/",
       Linked("http://host/list.url", "host/list.url")},
      {"https", "https://host/a", "http://site/", "/docs/", Linked("http://host/a", "host/a")},
      {"upper-case scheme", "HTTP://host/a", "http://site/", "/docs/",
       Linked("http://host/a", "host/a")},
      // A local path that holds "http" anywhere but at its start is a local
      // document.
      {"http folder", "/docs/http/page.htm", "http://site/", "/docs/",
       Linked("http://site/http/page.htm", "page.htm")},
      {"http in the file name", "/docs/library/http.client.html", "http://site/", "/docs/",
       Linked("http://site/library/http.client.html", "http.client.html")},
      {"web address inside a local path", "/docs/mirror/http://host/a.htm", "http://site/",
       "/docs/", Linked("http://site/mirror/http%3A//host/a.htm", "a.htm")},
      {"http without its slashes", "http:host/a.htm", "http://site/", "/docs/",
       Linked("http://site/http%3Ahost/a.htm", "a.htm")},
      // Case counts: "HTTP" in a path is not a web address, ".URL" not a shortcut.
      {"upper-case HTTP", "/docs/HTTP/a.htm", "http://site/", "/docs/",
       Linked("http://site/HTTP/a.htm", "a.htm")},
      {"upper-case URL ending", "/docs/site/news.URL", "http://site/", "/docs/",
       Linked("http://site/site/news.URL", "news.URL")},
      // A local document links below the site address.
      {"local", "/docs/sub/page.htm", "http://site/", "/docs/",
       Linked("http://site/sub/page.htm", "page.htm")},
      {"local, text without its final separator", "/docs/sub/page.htm", "http://site/",
       "/docs", Linked("http://site//sub/page.htm", "page.htm")},
      {"local, http without final slash", "/docs/sub/page.htm", "http://site/docs", "/docs/",
       Linked("http://site/docssub/page.htm", "page.htm")},
      {"local outside the root", "/elsewhere/a.htm", "http://site/", "/docs/",
       Linked("http://site//elsewhere/a.htm", "a.htm")},
      {"local with backslashes", "/docs/a\\b.htm", "http://site/", "/docs/",
       Linked("http://site/a/b.htm", "a\\b.htm")},
      // Text from the index and the options is escaped.
      // The path of a local document is percent-encoded below the site
      // address; the site address is the administrator's and stays as it is
      // (escaped), and the text is the file name, escaped.
      {"escaped local", "/docs/a&b <\"x\">.htm", "http://site/?a=1&b=2/", "/docs/",
       Linked("http://site/?a=1&amp;b=2/a%26b%20%3C%22x%22%3E.htm",
              "a&amp;b &lt;&quot;x&quot;&gt;.htm")},
      {"local name with blank, hash and question mark", "/docs/my file#1?.htm",
       "http://site/", "/docs/", Linked("http://site/my%20file%231%3F.htm", "my file#1?.htm")},
      {"local name that looks encoded", "/docs/pct%3C%22.htm", "http://site/", "/docs/",
       Linked("http://site/pct%253C%2522.htm", "pct%3C%22.htm")},
      {"local name in UTF-8", "/docs/caf\xc3\xa9/menu.htm", "http://site/", "/docs/",
       Linked("http://site/caf%C3%A9/menu.htm", "menu.htm")},
      {"escaped web", "http://host/q?a=<b>&c", "http://site/", "/docs/",
       Linked("http://host/q?a=&lt;b&gt;&amp;c", "host/q?a=&lt;b&gt;&amp;c")},
      {"escaped empty http", "/docs/\"><script>", "", "/docs/",
       Linked("/docs/&quot;&gt;&lt;script&gt;", "/docs/&quot;&gt;&lt;script&gt;")},
  };
  for (const LinkCase& c : kCases) {
    // The row starts with text that no case expects, so a call that reports success without
    // storing a row is caught too.
    std::string row = "unchanged";
    const platform::Status status = LinkRow(c.reference, c.http, c.text, &row);
    ASSERT_TRUE(status.ok()) << c.rule << ": " << status.ToString();
    EXPECT_EQ(row, c.row) << c.rule;
  }
}

// The reference is the file's full path and `text` is the folder above it. The link comes from the
// file's URL line and the label from the file's name without its ending, so both the address and
// the name have to arrive escaped.
TEST(LinkRowTest, ShortcutLinksToTheUrlInTheFile) {
  testing::TempFolder folder;
  folder.Write("site/news.url", "[InternetShortcut]\r\nURL=http://news.example/a?x=1&y=\"2\"\r\n");
  const std::string text = folder.path().string() + "/";
  std::string row;
  ASSERT_TRUE(LinkRow(folder.File("site/news.url"), "http://site/", text, &row).ok());
  EXPECT_EQ(row, Linked("http://news.example/a?x=1&amp;y=&quot;2&quot;", "news"));

  // "http" in the name of a shortcut does not make it a web address.
  folder.Write("site/http-links.url", "[InternetShortcut]\r\nURL=http://links.example/\r\n");
  ASSERT_TRUE(LinkRow(folder.File("site/http-links.url"), "http://site/", text, &row).ok());
  EXPECT_EQ(row, Linked("http://links.example/", "http-links"));

  folder.Write("a<b>.url.url", "URL=HTTPS://x/\r\n");
  ASSERT_TRUE(LinkRow(folder.File("a<b>.url.url"), "http://site/", text, &row).ok());
  EXPECT_EQ(row, Linked("HTTPS://x/", "a&lt;b&gt;"));
}

TEST(LinkRowTest, ShortcutToAnythingButAWebAddressIsListedAsALocalDocument) {
  struct ShortcutRowCase {
    const char* content;
    const char* file;
  };
  constexpr ShortcutRowCase kCases[] = {
      {"URL=javascript:alert(document.domain)\r\n", "js.txt.url"},
      {"URL=JAVASCRIPT:alert(1)\r\n", "upper.url"},
      {"URL=data:text/html,<script>alert(1)</script>\r\n", "data.url"},
      {"URL=file:///etc/passwd\r\n", "file.url"},
      {"URL= http://host/\r\n", "blank.url"},
      {"URL=x\r\n", "relative.url"},
      {"[InternetShortcut]\r\n", "none.url"},
  };
  testing::TempFolder folder;
  const std::string text = folder.path().string() + "/";
  for (const ShortcutRowCase& c : kCases) {
    folder.Write(std::string("site/") + c.file, c.content);
    std::string row;
    ASSERT_TRUE(LinkRow(folder.File(std::string("site/") + c.file), "http://site/", text, &row).ok())
        << c.file;
    EXPECT_EQ(row, Linked(std::string("http://site/site/") + c.file, c.file)) << c.content;
  }
}

TEST(LinkRowTest, UnreadableShortcutIsAFailure) {
  testing::TempFolder folder;
  // Writing a file below "folder.url" makes that name a folder, so the loop covers both a path
  // that does not exist and one that exists but is no regular file.
  folder.Write("folder.url/x", "");  // a folder where the shortcut file should be
  for (const std::string& reference : {folder.File("missing.url"), folder.File("folder.url")}) {
    std::string row = "unchanged";
    // The root is "/", so both paths lie below it and the failure comes from the file itself, not
    // from its place. The description has to name the reference, and the row has to keep its old
    // text.
    const platform::Status status = LinkRow(reference, "http://site/", "/", &row);
    EXPECT_FALSE(status.ok()) << reference;
    EXPECT_THAT(status.description(), HasSubstr(reference));
    EXPECT_EQ(row, "unchanged");
  }
}

// Collects the lines of a page in the order they were sent. The sink holds a pointer to this
// object, so the object has to stay alive and in place for as long as the sink is used.
class PageLines {
 public:
  LineSink Sink() {
    return [this](std::string_view line) {
      // Makes a string of its own from the view, since the writer's line may be gone once the call
      // returns.
      lines.emplace_back(line);
      return platform::Status();
    };
  }
  std::vector<std::string> lines;
};

// With `web` unset there is no exact-match note and no form: two lines of head, two of heading,
// the table's end and four of footer. Each word is followed by a blank, which is why one stands
// before the colon.
TEST(ResultPageTest, WritesTheDesktopHeadingAndEnd) {
  ResultPageSettings settings;
  settings.background = "back\"ground.gif";
  settings.date = "07-03-2024";
  PageLines page;
  ASSERT_TRUE(WritePageHead(settings.background, page.Sink()).ok());
  ASSERT_TRUE(WriteResultHeading({"+cat", "-dog", "<b>"}, settings, page.Sink()).ok());
  ASSERT_TRUE(WriteResultEnd(settings, page.Sink()).ok());
  EXPECT_THAT(page.lines,
              ElementsAre("<html><head><title>Search Result DiveziVuzodAredor</title></head>",
                          "<body background=\"back&quot;ground.gif\">",
                          "<H2>Search Result for '",
                          "+cat -dog &lt;b&gt; :</H2><center><table>",
                          "</table></center>", "<hr><br>", kHomePageLink, "07-03-2024",
                          "</BODY></HTML>"));
}

// The page head is not written here, because the web search's caller does that itself. Two blanks
// stand before the note: one follows the last word and one begins the note.
TEST(ResultPageTest, WritesTheWebHeadingAndSearchAgainForm) {
  for (bool exact : {true, false}) {
    ResultPageSettings settings;
    settings.date = "31-12-1999";
    // The search text holds quotes, angle brackets and an ampersand, so one value tests the
    // escaping both in the heading and inside the quoted VALUE attribute.
    settings.web = WebPageParts{exact, "/cgi-bin/CGIQuorvel/SEARCH", "cat \"<x>\" & -dog"};
    PageLines page;
    ASSERT_TRUE(WriteResultHeading({"cat", "\"<x>\"", "&", "-dog"}, settings, page.Sink()).ok());
    ASSERT_TRUE(WriteResultEnd(settings, page.Sink()).ok());
    const std::string note = exact ? " (exact match)" : " (no exact match)";
    EXPECT_THAT(
        page.lines,
        ElementsAre("<H2>Search Result for '",
                    "cat &quot;&lt;x&gt;&quot; &amp; -dog " + note + ":</H2><center><table>",
                    "</table></center>",
                    "<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/CGIQuorvel/SEARCH\">",
                    "<hr><H3>Search again..</h3>",
                    "<INPUT TYPE=TEXT VALUE=\"cat &quot;&lt;x&gt;&quot; &amp; -dog\" "
                    "NAME=\"dZoeken\"><BR>",
                    "Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"><br>",
                    "<INPUT TYPE=SUBMIT VALUE=\"Search..\">", "</FORM>", "<hr><br>", kHomePageLink,
                    "31-12-1999", "</BODY></HTML>"))
        << "exact " << exact;
  }
}

// The first check fixes the address as literal text, so changing it in the schema makes this test
// fail. The second ties the line to the schema's constant.
TEST(ResultPageTest, FooterLinksTheHomePageThatWebSiteOpens) {
  EXPECT_EQ(HomePageLine(), kHomePageLink);
  EXPECT_EQ(HomePageLine(), std::string("<A HREF=\"") + schema::kHomePage + "\">" +
                                schema::kHomePage + "</a>");
}

// The footer has four lines and the sink refuses the second. A count of two shows that the third
// was not sent, and the description shows that the sink's own status reaches the caller unaltered.
TEST(ResultPageTest, SinkFailureStopsThePage) {
  std::vector<std::string> lines;
  const LineSink failing_second = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return lines.size() == 2 ? platform::Status::Failure(platform::kDiskFull, "write page: disk full")
                             : platform::Status();
  };
  const platform::Status status = WriteFooter("01-01-2000", failing_second);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.description(), "write page: disk full");
  EXPECT_EQ(lines.size(), 2u);
}

TEST(FormatDateTest, PadsDayAndMonth) {
  EXPECT_EQ(FormatDate(2024, 3, 7), "07-03-2024");
  EXPECT_EQ(FormatDate(1999, 12, 31), "31-12-1999");
  // A year of three digits is filled up to four, as the format's width asks.
  EXPECT_EQ(FormatDate(987, 1, 1), "01-01-0987");
  // Today's date depends on the clock, so just its shape is checked: two digits, two digits and
  // four digits.
  EXPECT_THAT(TodayDate(), ::testing::MatchesRegex("[0-3][0-9]-[01][0-9]-[0-9]{4}"));
}

}  // namespace
}  // namespace quorvel
