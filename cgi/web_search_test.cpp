/*
 * Drives the web search through request profiles and compares the pages line by line, from the
 * form and the result lists to refusals and failures. The fixture fills an index and an option
 * store in a temporary folder, and an environment variable leads the program to that store. Tests
 * then change the options or remove the database to reach other paths. Expected pages are put
 * together from a common head and footer, since the program writes the head before it looks at the
 * method. The last tests call the registry reader and Selector directly, without a request.
 */
#include "cgi/web_search.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/cgi_run.h"
#include "cgi/testing/index_fixture.h"
#include "common/result_page.h"
#include "common/url_paths.h"
#include "platform/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using platform::RegistryStore;
using platform::RegistryValue;
using platform::RootKey;
using testing::CgiRun;

// Sent as the Executable Path; the forms are expected to post to this address with "/SEARCH"
// added.
constexpr char kProgram[] = "/cgi-win/CGIQuorvel.exe";

// The empty string is the blank line that ends the HTTP headers. With these five lines in front, a
// page's own content starts at lines[5], which the failure tests rely on. The background is the
// one SetOptions stores.
const std::vector<std::string> kResponseHead = {
    "Content-type: text/html; charset=utf-8",
    "X-CGI-prog: TORVAK Davaderira v.01 (VB4/32)",
    "",
    "<html><head><title>Search Result DiveziVuzodAredor</title></head>",
    "<body background=\"paper.gif\">",
};

// The date is a literal, so it matches only while the test runs use a fixed clock and not the
// machine's. The home page line comes from the program's own function, so rewording it there does
// not break these tests.
const std::vector<std::string> kFooter = {"<hr><br>", HomePageLine(), "04-03-2025",
                                          "</BODY></HTML>"};

// Takes the first list by value, so the shared constants stay unchanged and calls can be nested.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An index of a small site below `site/`, the options pointing at it, and
// a registry store of the test's own.
class WebSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is created inside this folder, so the folder has to exist first. No documents
    // are written: these searches are answered from the index alone.
    std::filesystem::create_directories(folder_.path() / "db");
    // The words are chosen to tell the match rules apart: "Cat" differs from "cat" in case,
    // "category" merely contains it, and a<b"c holds characters that must be escaped in HTML.
    ASSERT_TRUE(testing::CreateIndexDatabase(database_ + "Quorvel.mdb",
                                             {
                                                 {"cat", Doc("both.htm")},
                                                 {"dog", Doc("both.htm")},
                                                 {"Cat", Doc("catonly.htm")},
                                                 {"category", Doc("category.htm")},
                                                 {"dog", Doc("dogonly.htm")},
                                                 {"zebra", Doc("sub/zebra.htm")},
                                                 {"a<b\"c", Doc("odd.htm")},
                                             })
                    .ok());
    SetOptions("http://127.0.0.1/docs/");
  }

  void SetOptions(const std::string& http) {
    // No `pagesize` value is written, so paging is off and the tests see the unpaged result page.
    ASSERT_TRUE(testing::WriteSearchOptions(registry_folder_, {{"database", database_},
                                                               {"text", site_},
                                                               {"http", http},
                                                               {"background", "paper.gif"}})
                    .ok());
  }

  // The index holds full paths. The page replaces the site folder in front with the `http` option,
  // so site_ must end in its slash.
  std::string Doc(const std::string& name) const { return site_ + name; }

  CgiRun Request(const std::string& method, const std::string& logical_path,
                 const std::string& form = "") {
    // The form text closes the profile because its lines belong to [Form Literal]; an empty form
    // leaves that section without fields.
    folder_.Write("request.ini", "[CGI]\r\nRequest Method=" + method + "\r\nLogical Path=" +
                                     logical_path + "\r\nExecutable Path=" + kProgram +
                                     "\r\n[System]\r\nOutput File=" + output_ +
                                     "\r\n[Form Literal]\r\n" + form);
    return testing::RunInProcess({folder_.File("request.ini")}, {}, output_);
  }

  CgiRun Search(const std::string& text, bool exact_match) {
    // The checkbox sends the value "false" when it is ticked, and the program asks only whether
    // the field is there. So exact_match=true sends "exactmatch=false", and false sends no such
    // field.
    return Request("POST", "/search",
                   "dZoeken=" + text + "\r\n" + (exact_match ? "exactmatch=false\r\n" : ""));
  }

  // The documents a result page links, in page order.
  static std::vector<std::string> Listed(const CgiRun& run) {
    std::vector<std::string> names;
    for (const std::string& line : run.lines) {
      // The "No files found!" row has no link and is skipped, so a search without hits gives an
      // empty list.
      if (line.rfind("<tr><td align=center><A HREF=", 0) != 0) continue;
      // The first "> ends the HREF attribute; the link text after it runs up to </a>.
      const std::size_t start = line.find("\">") + 2;
      names.push_back(line.substr(start, line.find("</a>") - start));
    }
    return names;
  }

  // The members below are built from folder_, and registry_ from registry_folder_, so this order
  // must stay. On destruction the environment override goes first and the folder last.
  testing::TempFolder folder_{"web-search"};
  std::string site_ = folder_.File("site/");
  std::string database_ = folder_.File("db/");
  std::string output_ = folder_.File("out.htm");
  std::filesystem::path registry_folder_ = folder_.path() / "registry";
  testing::ScopedEnv registry_{"QUORVEL_REGISTRY", registry_folder_.string()};
};

TEST_F(WebSearchTest, GetOfTheSearchSelectorInAnyCaseServesTheForm) {
  // The form's address ends in /SEARCH in upper case, however the request spelled its path.
  const std::vector<std::string> form = Join(
      Join(kResponseHead,
           {
               "<H2>Searching for...</H2>",
               "<FORM METHOD=\"POST\" ACTION=\"/cgi-win/CGIQuorvel.exe/SEARCH\">",
               "You can also search for more keywords. Seperate them with a SPACE!<BR>",
               "If you want to use the AND operator then add the plus-sing (+) in front of the "
               "searchstring.",
               "<INPUT TYPE=TEXT NAME=\"dZoeken\"><BR>",
               "Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"><br>",
               "<INPUT TYPE=SUBMIT VALUE=\"Search..\">",
               "<INPUT TYPE=RESET VALUE=\"Clear\">",
               "</FORM>",
           }),
      kFooter);
  // The three spellings give one selector because Selector raises the case before the comparison.
  for (const char* path : {"/search", "/Search", "/SEARCH"}) {
    const CgiRun run = Request("GET", path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_THAT(run.lines, ElementsAreArray(form)) << path;
  }
  // The method compares without case too.
  EXPECT_THAT(Request("get", "/search").lines, ElementsAreArray(form));
}

TEST_F(WebSearchTest, MethodsAndSelectorsItDoesNotServeGetOneLine) {
  // An empty path and "/" both give the empty selector, since the first character is dropped.
  // Selectors are shown in upper case, but the method is shown as it was sent: "put" stays "put"
  // although it is compared as "PUT".
  const struct {
    const char* method;
    const char* path;
    const char* line;
  } cases[] = {
      {"GET", "", "<H2>Bad GET selector \"\"</H2>"},
      {"GET", "/", "<H2>Bad GET selector \"\"</H2>"},
      {"GET", "/find", "<H2>Bad GET selector \"FIND\"</H2>"},
      // Request values are escaped where they land in the page.
      {"GET", "/<b>\"x\"&", "<H2>Bad GET selector \"&lt;B&gt;&quot;X&quot;&amp;\"</H2>"},
      {"POST", "/find", "<H2>Unknown POST selector \"FIND\"</H2>"},
      {"HEAD", "/search", "<H2>Cannot do \"HEAD\" method</H2>"},
      {"put", "/search", "<H2>Cannot do \"put\" method</H2>"},
      {"<GET>", "/search", "<H2>Cannot do \"&lt;GET&gt;\" method</H2>"},
      {"", "/search", "<H2>Cannot do \"\" method</H2>"},
  };
  for (const auto& c : cases) {
    const CgiRun run = Request(c.method, c.path);
    // These pages stop after their one line, with no footer. The selector is raised before it is
    // escaped, which is why <b> shows as &lt;B&gt; with the entity names still in lower case.
    EXPECT_THAT(run.lines, ElementsAreArray(Join(kResponseHead, {c.line})))
        << c.method << " " << c.path;
  }
}

TEST_F(WebSearchTest, ResultPageListsTheMatchesAndOffersToSearchAgain) {
  // With the exact match, category.htm drops out and "Cat" in catonly.htm still counts. The typed
  // "+cat" returns to the search box with its operator, while the checkbox comes back unticked on
  // this page.
  const CgiRun run = Search("+cat", /*exact_match=*/true);
  EXPECT_THAT(
      run.lines,
      ElementsAreArray(Join(
          Join(kResponseHead,
               {
                   "<H2>Search Result for '",
                   "+cat  (exact match):</H2><center><table>",
                   "<tr><td align=center><A HREF=\"http://127.0.0.1/docs/both.htm\">both.htm</a>"
                   "</td></tr>",
                   "<tr><td align=center><A HREF=\"http://127.0.0.1/docs/catonly.htm\">"
                   "catonly.htm</a></td></tr>",
                   "</table></center>",
                   "<FORM METHOD=\"POST\" ACTION=\"/cgi-win/CGIQuorvel.exe/SEARCH\">",
                   "<hr><H3>Search again..</h3>",
                   "<INPUT TYPE=TEXT VALUE=\"+cat\" NAME=\"dZoeken\"><BR>",
                   "Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"><br>",
                   "<INPUT TYPE=SUBMIT VALUE=\"Search..\">",
                   "</FORM>",
               }),
          kFooter)));
}

TEST_F(WebSearchTest, ExactMatchNarrowsOnlyWordsWithAnOperator) {
  // The lists are in path order, so category.htm precedes catonly.htm. A lone "-dog" excludes
  // without asking for anything, and it lists nothing.
  const struct {
    const char* text;
    bool exact;
    std::vector<std::string> listed;
  } cases[] = {
      // "+cat" with exact match: only the word cat itself, in any case.
      {"+cat", true, {"both.htm", "catonly.htm"}},
      {"+cat", false, {"both.htm", "category.htm", "catonly.htm"}},
      // A word without an operator still matches every word containing it.
      {"cat", true, {"both.htm", "category.htm", "catonly.htm"}},
      {"-dog", true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Listed(Search(c.text, c.exact)), c.listed) << c.text << " exact " << c.exact;
  }
}

TEST_F(WebSearchTest, WordsKeepTheirTypedOrder) {
  // Typed as "-dog cat": the last hit in both.htm is the plain word cat, so
  // it is listed. The desktop sorts the words into "cat -dog", whose last
  // hit there is -dog, and leaves both.htm out; the search below runs the
  // desktop order by typing it.
  const CgiRun typed = Search("-dog cat", false);
  // The heading repeats the text in typed order, which shows that the words were not sorted on the
  // way.
  EXPECT_THAT(typed.lines, Contains("-dog cat  (no exact match):</H2><center><table>"));
  EXPECT_EQ(Listed(typed), (std::vector<std::string>{"both.htm", "category.htm", "catonly.htm"}));
  // category.htm and catonly.htm hold no dog, so both orders list them; both.htm is the document
  // that the order decides.
  EXPECT_EQ(Listed(Search("cat -dog", false)),
            (std::vector<std::string>{"category.htm", "catonly.htm"}));
}

TEST_F(WebSearchTest, EmptySearchTextEndsInTheProblemLinesOverANonEmptyIndex) {
  // The three blanks leave no search text: the heading shows just its own two spaces before the
  // bracket. It was already written when the search failed, so the problem lines follow it.
  const CgiRun run = Search("   ", false);
  // The ninth line is compared with itself here, because its message is not fixed by this test;
  // its start and end are checked below. The size guard is needed since the expected list is built
  // before the ASSERT can stop a short page.
  EXPECT_THAT(run.lines,
              ElementsAreArray(Join(
                  kResponseHead,
                  {
                      "<H2>Search Result for '",
                      "  (no exact match):</H2><center><table>",
                      "<H2>There was a problem:</H2>",
                      run.lines.size() > 8 ? run.lines[8] : "",
                      "Programmer error: Unknown selector in POST exception handler.",
                      "</H3>",
                  })));
  ASSERT_GT(run.lines.size(), 8u);
  EXPECT_THAT(run.lines[8], ::testing::StartsWith("VB reports: <CODE>"));
  EXPECT_THAT(run.lines[8], ::testing::EndsWith(" (error #5)</CODE><H3>Best Guess:"));
}

TEST_F(WebSearchTest, EmptySearchTextOverAnEmptyIndexFindsNoFiles) {
  // The fixture's index has entries, so it is removed and an empty one is created in its place.
  // The same empty search that fails over entries then ends in a complete page.
  std::filesystem::remove(database_ + "Quorvel.mdb");
  ASSERT_TRUE(testing::CreateIndexDatabase(database_ + "Quorvel.mdb", {}).ok());
  const CgiRun run = Search("", false);
  // IsSupersetOf asks that these lines be present, in whatever order and among others.
  EXPECT_THAT(run.lines, IsSupersetOf({"<tr><td align=center>No files found!</td></tr>",
                                       "<INPUT TYPE=TEXT VALUE=\"\" NAME=\"dZoeken\"><BR>",
                                       "</BODY></HTML>"}));
}

TEST_F(WebSearchTest, SearchTextIsEscapedOnThePageAndSearchedUnchanged) {
  const CgiRun run = Search("a<b\"c", false);
  EXPECT_THAT(run.lines, Contains("a&lt;b&quot;c  (no exact match):</H2><center><table>"));
  EXPECT_THAT(run.lines,
              Contains("<INPUT TYPE=TEXT VALUE=\"a&lt;b&quot;c\" NAME=\"dZoeken\"><BR>"));
  // The index holds the word with its < and ", so the unescaped text found it.
  EXPECT_EQ(Listed(run), std::vector<std::string>{"odd.htm"});
  // Covers the whole output, so the raw text may not turn up in some line the checks above did not
  // name.
  EXPECT_THAT(run.output, Not(HasSubstr("a<b\"c")));
}

TEST_F(WebSearchTest, SiteAddressIsUsedExactlyAsStored) {
  SetOptions("http://127.0.0.1/docs");
  // The stored address lacks its final slash and none is added, so "docs" and "sub/zebra.htm" run
  // together as "docssub/zebra.htm".
  const CgiRun run = Search("zebra", false);
  EXPECT_THAT(run.lines, Contains("<tr><td align=center><A HREF=\"http://127.0.0.1/docssub/"
                                  "zebra.htm\">zebra.htm</a></td></tr>"));
}

// An address option of another scheme or of another host is used as if it
// were empty, and the error log says which; the page is the one of an
// empty option.
TEST_F(WebSearchTest, AddressOptionsThatAreNotPageAddressesAreLeftOut) {
  // `lines` must appear on the page and `logged` in the error log. With the site address refused,
  // the link and its text both fall back to the document's full path, as they would for an empty
  // option.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> lines;
    std::vector<std::string> logged;
  } kCases[] = {
      {"script background",
       {{"http", "http://127.0.0.1/docs/"}, {"background", "javascript:alert(document.cookie)"}},
       {"<body background=\"\">",
        "<tr><td align=center><A HREF=\"http://127.0.0.1/docs/sub/zebra.htm\">zebra.htm"
        "</a></td></tr>"},
       {RefusedAddressOptionText("background")}},
      {"script site address",
       {{"http", "JavaScript:alert(1)//"}, {"background", "paper.gif"}},
       {"<body background=\"paper.gif\">",
        "<tr><td align=center><A HREF=\"" + Doc("sub/zebra.htm") + "\">" + Doc("sub/zebra.htm") +
            "</a></td></tr>"},
       {RefusedAddressOptionText("http")}},
      {"another host, a tab inside",
       {{"http", "//evil.example/"}, {"background", "java\tscript:alert(1)"}},
       {"<body background=\"\">"},
       {RefusedAddressOptionText("http"), RefusedAddressOptionText("background")}},
      {"relative paths",
       {{"http", "/docs/"}, {"background", "images/paper.gif"}},
       {"<body background=\"images/paper.gif\">",
        "<tr><td align=center><A HREF=\"/docs/sub/zebra.htm\">zebra.htm</a></td></tr>"},
       {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<std::string, std::string>> options = {{"database", database_},
                                                                {"text", site_}};
    // The database and text options are common to the cases; the case adds its own two addresses.
    options.insert(options.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(testing::WriteSearchOptions(registry_folder_, options).ok()) << c.name;
    const CgiRun run = Search("zebra", false);
    for (const std::string& line : c.lines) EXPECT_THAT(run.lines, Contains(line)) << c.name;
    EXPECT_THAT(run.output, Not(HasSubstr("script:"))) << c.name;
    EXPECT_THAT(run.output, Not(HasSubstr("evil"))) << c.name;
    for (const std::string& text : c.logged) EXPECT_THAT(run.error, HasSubstr(text)) << c.name;
    // Accepted addresses, relative ones included, must leave the log empty; without this check a
    // needless refusal notice would pass.
    if (c.logged.empty()) {
      EXPECT_EQ(run.error, "") << c.name;
    }
  }
}

TEST_F(WebSearchTest, SearchFailureAfterThePageHeadEndsInTheProblemLines) {
  // Without the database the search fails before the result heading is written, so the problem
  // lines come straight after the five head lines.
  std::filesystem::remove(database_ + "Quorvel.mdb");
  const CgiRun run = Search("cat", false);
  // A failed search is reported inside the page and the program still ends normally.
  EXPECT_EQ(run.exit_code, 0);
  // Four lines follow the head: the problem heading, the message, the guess and the closing tag.
  // ASSERT stops the test here on any other count, which keeps the indexing below in range.
  ASSERT_EQ(run.lines.size(), kResponseHead.size() + 4) << run.output;
  EXPECT_EQ(run.lines[5], "<H2>There was a problem:</H2>");
  // The number and the kind of failure, not the file: that is for the log.
  EXPECT_EQ(run.lines[6],
            "VB reports: <CODE>The index database could not be found (error #3024)</CODE>"
            "<H3>Best Guess:");
  // The temporary folder's path may not reach the visitor; the next checks want the database file
  // named in the log instead.
  EXPECT_THAT(run.output, Not(HasSubstr(folder_.path().string())));
  EXPECT_THAT(run.error, HasSubstr("error #3024: "));
  EXPECT_THAT(run.error, HasSubstr(database_ + "Quorvel.mdb"));
  // Beside it, the options store that was read and what it held.
  EXPECT_THAT(run.error, HasSubstr("CGIQuorvel: options store " + registry_folder_.string() +
                                   "/HKEY_CURRENT_USER.reg read: database=\"" + database_ +
                                   "\""));
  EXPECT_EQ(run.lines[7], "Programmer error: Unknown selector in POST exception handler.");
  EXPECT_EQ(run.lines[8], "</H3>");
}

TEST_F(WebSearchTest, PostWithoutTheSearchFieldGetsTheErrorResponse) {
  // The exact-match field is sent but "dZoeken" is not, and a missing field ends the request,
  // unlike a search that fails.
  const CgiRun run = Request("POST", "/search", "exactmatch=false\r\n");
  ASSERT_GE(run.lines.size(), 11u);
  EXPECT_EQ(run.lines[0], "HTTP/1.0 500 Internal Error");
  EXPECT_EQ(run.lines[10], "<PRE>Unknown form field (error #32757)</PRE>");
  // That word is in the title of the normal page head. HandleRequest had written the head before
  // the field was missed, so its absence shows that the error response replaces the page and does
  // not follow it.
  EXPECT_THAT(run.output, Not(HasSubstr("DiveziVuzodAredor")));
}

TEST_F(WebSearchTest, UnreadableOptionsAreEmptyAndTheRequestIsStillServed) {
  // A folder in place of the store file cannot be read: every option is "".
  std::filesystem::remove(registry_folder_ / "HKEY_CURRENT_USER.reg");
  // The folder takes the store file's exact name, so reading it as a file fails.
  std::filesystem::create_directory(registry_folder_ / "HKEY_CURRENT_USER.reg");
  const CgiRun run = Request("GET", "/search");
  // The fixture had stored paper.gif; an empty background shows that no option survived the failed
  // read.
  EXPECT_THAT(run.lines, Contains("<body background=\"\">"));
  EXPECT_THAT(run.lines, Contains("<H2>Searching for...</H2>"));
}

struct RegistryCase {
  // Serves both as the registry value's name and as the text of a failed check.
  const char* label;
  RegistryValue value;
  const char* expected;  // nullptr: the value itself
};

// The buffer is 256 bytes with the terminating NUL: 255 characters need 256 bytes and fit, 256
// characters need 257 and read as "". Text that is too long is refused whole, not cut.
TEST(ReadRegistryStringTest, GivesPlainTextThatFitsItsBufferAndElseEmpty) {
  testing::TempFolder folder("registry");
  RegistryStore store(folder.path());
  const RegistryCase cases[] = {
      {"text", RegistryValue::String("C:/db/"), nullptr},
      {"empty text", RegistryValue::String(""), nullptr},
      {"255 characters fit with their NUL", RegistryValue::String(std::string(255, 'x')),
       nullptr},
      {"256 characters do not", RegistryValue::String(std::string(256, 'x')), ""},
      {"a number", RegistryValue::Dword(10), ""},
      {"expandable text", RegistryValue{platform::RegistryType::kExpandString, "%HOME%", 0}, ""},
  };
  // ReadRegistryString takes the numeric handle of a root, while the store's Write takes the enum,
  // so the root is converted once here.
  const std::uint32_t current_user = platform::RootKeyHandle(RootKey::kCurrentUser);
  // The values stay in the store after the loop; the later read of "TEXT" finds the "C:/db/" that
  // the first case stored under "text".
  for (const RegistryCase& c : cases) {
    ASSERT_TRUE(store.Write(RootKey::kCurrentUser, kWebOptionsKey, c.label, c.value).ok());
    EXPECT_EQ(ReadRegistryString(store, current_user, kWebOptionsKey, c.label),
              c.expected == nullptr ? c.value.text : std::string(c.expected))
        << c.label;
  }
  // Key and value names compare without case; missing keys, values and
  // roots are "".
  EXPECT_EQ(ReadRegistryString(store, current_user, "SOFTWARE\\torvak\\QUORVEL\\Options", "TEXT"),
            "C:/db/");
  EXPECT_EQ(ReadRegistryString(store, current_user, kWebOptionsKey, "missing"), "");
  EXPECT_EQ(ReadRegistryString(store, current_user, "Software\\TORVAK\\Other", "text"), "");
  // The same key path below another root is a different key, and nothing was written there.
  EXPECT_EQ(ReadRegistryString(store, platform::RootKeyHandle(RootKey::kLocalMachine),
                               kWebOptionsKey, "text"),
            "");
  // This number is no predefined root handle, so the lookup of the root fails and the store is not
  // read.
  EXPECT_EQ(ReadRegistryString(store, 0x12345678u, kWebOptionsKey, "text"), "");
}

TEST(ReadRegistryStringTest, ReadingCreatesNothing) {
  testing::TempFolder folder("registry");
  const std::filesystem::path missing = folder.path() / "no-store";
  // The options are copies of the stored text, so they remain valid after the temporary store
  // object is gone.
  const WebSearchOptions options = ReadWebSearchOptions(RegistryStore(missing));
  EXPECT_EQ(options.database, "");
  EXPECT_EQ(options.http, "");
  // Serving a request must not leave an option store behind where there was none.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SelectorTest, DropsTheFirstCharacterAndRaisesTheCase) {
  EXPECT_EQ(Selector("/search"), "SEARCH");
  // Just the first character goes; a later slash stays part of the selector, so this path is not
  // taken for SEARCH.
  EXPECT_EQ(Selector("/Search/more"), "SEARCH/MORE");
  // The first character is dropped without a check that it is a slash.
  EXPECT_EQ(Selector("xsearch"), "SEARCH");
  EXPECT_EQ(Selector("/"), "");
  // Handled as a case of its own: substr(1) on an empty view would throw std::out_of_range, while
  // on "/" it gives an empty rest.
  EXPECT_EQ(Selector(""), "");
}

}  // namespace
}  // namespace quorvel
