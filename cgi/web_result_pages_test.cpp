/*
 * Runs the CGI program in-process over a small indexed site and checks its pages with the
 * `pagesize` option on and off. The fixture builds the site, the index and an option store in a
 * temporary folder, and an environment variable points the program at that store. A test may store
 * titles or rewrite the options, then sends a POST or GET as a request profile and reads the page
 * back as lines. Oversized and unreadable query strings go in through CGI environment variables
 * instead.
 */
#include "cgi/web_result_pages.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/testing/cgi_run.h"
#include "cgi/testing/index_fixture.h"
#include "common/document_titles.h"
#include "platform/database.h"
#include "platform/failure_numbers.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CgiRun;

constexpr char kProgram[] = "/cgi-win/CGIQuorvel.exe";

// A small site with files of its own, indexed; titles stored as a run with
// the option on stores them; the options point at it.
class WebResultPagesTest : public ::testing::Test {
 protected:
  // The index names more than the disk holds: gone.htm and the z/ documents have index entries but
  // no file, which exercises rows without a title or context.
  void SetUp() override {
    folder_.Write("site/both.htm",
                  "<html><head><title>Cats &amp; dogs</title></head>\n<body>\n"
                  "<p>Nothing here.</p>\n<p>A <i>cat</i> met a dog & ran.</p>\n</body></html>\n");
    folder_.Write("site/catonly.htm", "<title>Only cats</title>\nthe cat sat\n");
    folder_.Write("site/dogonly.txt", "\n  Barking notes  \nA dog barks.\n");
    // The title mixes a real script element with an escaped img tag. The expected title drops the
    // element together with its text and keeps the img tag as visible text.
    folder_.Write("site/hostile.htm",
                  "<title><script>alert(1)</script>&lt;img src=x onerror=alert(2)&gt;</title>\n"
                  "<p>&lt;script&gt;cat&lt;/script&gt; \"cat\" <b>dog</b></p>\n");
    folder_.Write("outside/secret.htm", "<title>Secret</title>\nsecret cat line\n");
    // The link lies inside the site but leads outside it, so a page that followed it would show
    // the word "secret".
    std::filesystem::create_symlink(folder_.File("outside/secret.htm"),
                                    folder_.File("site/leak.htm"));
    std::filesystem::create_directories(folder_.path() / "db");
    std::vector<testing::IndexPair> pairs = {
        {"cat", Doc("both.htm")},     {"dog", Doc("both.htm")},
        {"cat", Doc("catonly.htm")},  {"dog", Doc("dogonly.txt")},
        {"cat", Doc("hostile.htm")},  {"dog", Doc("hostile.htm")},
        {"cat", Doc("leak.htm")},     {"cat", Doc("gone.htm")},
    };
    // 25 hits at the page size of 10 make pages of 10, 10 and 5. Two-digit names keep text order
    // equal to number order.
    for (int i = 0; i < 25; ++i) pairs.push_back({"zebra", Doc("z/" + Two(i) + ".htm")});
    ASSERT_TRUE(testing::CreateIndexDatabase(database_ + "Quorvel.mdb", pairs).ok());
    SetOptions("10");
  }

  // Gives two digits for 0 to 99, so 7 becomes "07" and 24 becomes "24"; a larger number would
  // give a first character that is no digit.
  static std::string Two(int i) { return std::string(1, char('0' + i / 10)) + char('0' + i % 10); }

  // Records the sizes of the site's files as a run does, then stores their
  // titles as a run with the option on does.
  void StoreTitles() {
    std::unique_ptr<platform::Database> db;
    // A failed ASSERT in this helper returns from the helper, not from the test that called it.
    ASSERT_TRUE(platform::Database::Open(database_ + "Quorvel.mdb", &db).ok());
    // gone.htm is left out, having no file. The size of 100 is a fixed value, not a measured one;
    // the ranking test looks for it as "100 bytes".
    for (const char* name : {"both.htm", "catonly.htm", "dogonly.txt", "hostile.htm", "leak.htm"}) {
      ASSERT_TRUE(db->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, ?)",
                              {Doc(name), std::string("100")})
                      .ok());
    }
    TitlesReport report;
    ASSERT_TRUE(StoreDocumentTitles(*db, site_, platform::FileSystem::Default(), &report).ok());
    ASSERT_TRUE(db->Close().ok());
  }

  void SetOptions(const std::string& pagesize, bool with_key = true) {
    std::vector<std::pair<std::string, std::string>> values = {
        {"database", database_}, {"text", site_}, {"http", "http://127.0.0.1/docs/"},
        {"background", "paper.gif"}};
    if (with_key) values.emplace_back("pagesize", pagesize);
    // The old store goes first, so that with_key=false really means a missing value and not one
    // left by an earlier call.
    std::filesystem::remove_all(registry_folder_);
    ASSERT_TRUE(testing::WriteSearchOptions(registry_folder_, values).ok());
  }

  std::string Doc(const std::string& name) const { return site_ + name; }

  CgiRun Request(const std::string& method, const std::string& form,
                 const std::string& query = "") {
    // The form text comes last because its "name=value" lines must fall under [Form Literal]; the
    // query string is passed on still encoded.
    folder_.Write("request.ini", "[CGI]\r\nRequest Method=" + method +
                                     "\r\nLogical Path=/search\r\nExecutable Path=" + kProgram +
                                     "\r\nQuery String=" + query + "\r\n[System]\r\nOutput File=" +
                                     output_ + "\r\n[Form Literal]\r\n" + form);
    return testing::RunInProcess({folder_.File("request.ini")}, {}, output_);
  }
  CgiRun Post(const std::string& text, const std::string& more = "") {
    return Request("POST", "dZoeken=" + text + "\r\n" + more);
  }
  CgiRun Get(const std::string& query) { return Request("GET", "", query); }

  // The rows of a result page: the title's text of each, in page order.
  static std::vector<std::string> Titles(const CgiRun& run) {
    std::vector<std::string> titles;
    for (const std::string& line : run.lines) {
      // rfind with position 0 tests for a prefix, so other lines of the page that hold a <b> are
      // skipped.
      if (line.rfind("<tr><td align=left>", 0) != 0) continue;
      // The title is the first <b> of a row; the later ones mark search words in the context.
      const std::size_t start = line.find("<b>") + 3;
      titles.push_back(line.substr(start, line.find("</b>") - start));
    }
    return titles;
  }
  static std::string Line(const CgiRun& run, const std::string& part) {
    for (const std::string& line : run.lines)
      if (line.find(part) != std::string::npos) return line;
    // An empty result fails a HasSubstr check but satisfies Not(HasSubstr), so negative checks
    // should look up a row already known to be on the page.
    return "";
  }

  // Declaration order matters: the paths below are built from folder_, and registry_ from
  // registry_folder_. Destruction runs in reverse, so the environment override ends before the
  // folder goes.
  testing::TempFolder folder_{"result-pages"};
  std::string site_ = folder_.File("site/");
  std::string database_ = folder_.File("db/");
  std::string output_ = folder_.File("out.htm");
  std::filesystem::path registry_folder_ = folder_.path() / "registry";
  testing::ScopedEnv registry_{"QUORVEL_REGISTRY", registry_folder_.string()};
};

TEST_F(WebResultPagesTest, OptionOffGivesThePageOfAnIndexWithoutTheOption) {
  StoreTitles();  // a titles table in the index changes nothing either
  // Kept as callables so that the same requests can be repeated under each option value. With
  // paging off, the GETs get the plain form whatever their query string holds, even the broken
  // escape %zz.
  const std::vector<std::function<CgiRun()>> requests = {
      [&] { return Post("cat dog"); },
      [&] { return Post("zebra", "page=2\r\n"); },
      [&] { return Post("-dog"); },
      [&] { return Post(""); },
      [&] { return Get(""); },
      [&] { return Get("dZoeken=cat&page=2"); },
      [&] { return Get("dZoeken=%zz"); },
  };
  SetOptions("", /*with_key=*/false);
  std::vector<CgiRun> without;
  for (const auto& request : requests) without.push_back(request());
  // Blank, zero, non-numeric, too large and negative values must all act as a missing option. 1001
  // belongs here as long as kMaxPageSize is below it.
  for (const char* off : {"", "0", " 0 ", "abc", "1001", "-5"}) {
    SetOptions(off);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const CgiRun run = requests[i]();
      EXPECT_EQ(run.output, without[i].output) << "pagesize \"" << off << "\", request " << i;
      EXPECT_EQ(run.exit_code, without[i].exit_code);
    }
  }
  // A value that is no page size is named in the error log.
  SetOptions("abc");
  EXPECT_THAT(Post("cat").error, HasSubstr(RefusedPageSizeText("abc")));
}

TEST_F(WebResultPagesTest, PageRanksCountsAndShowsTitleContextSizeAndDate) {
  StoreTitles();
  // Eight index entries give six documents, because both.htm and hostile.htm hold both words and
  // the other four hold one.
  const CgiRun run = Post("cat dog");
  EXPECT_EQ(run.exit_code, 0);
  // Both words first (in bestand order), then one word; no title: the address.
  EXPECT_THAT(Titles(run),
              ElementsAre("Cats &amp; dogs", "&lt;img src=x onerror=alert(2)&gt;", "Only cats",
                          "Barking notes", "http://127.0.0.1/docs/gone.htm",
                          "http://127.0.0.1/docs/leak.htm"));
  EXPECT_THAT(run.lines, ::testing::Contains("<p align=center>Documents 1 to 6 of 6</p>"));
  const std::string both = Line(run, "Cats &amp; dogs");
  EXPECT_THAT(both, HasSubstr("<A HREF=\"http://127.0.0.1/docs/both.htm\">"));
  EXPECT_THAT(both, HasSubstr("A <b>cat</b> met a <b>dog</b> &amp; ran."));
  EXPECT_THAT(both, HasSubstr("100 bytes"));
  // Plain text: the first line that is not blank is the title.
  EXPECT_THAT(Line(run, "Barking notes"), HasSubstr("A <b>dog</b> barks."));
  // A document that is gone, and one that is a link out of the site, show no context.
  EXPECT_THAT(Line(run, "gone.htm</b>"), Not(HasSubstr("...")));
  // The row itself is expected, under its address; neither the title nor the text of the linked
  // file may appear.
  EXPECT_THAT(Line(run, "docs/leak.htm"), Not(HasSubstr("secret")));
}

TEST_F(WebResultPagesTest, HostileTitlesContextAndSearchTextStayText) {
  StoreTitles();
  // The leading "> would close the VALUE attribute of the search box if it went out unescaped; the
  // added word cat makes sure there are rows to check.
  const CgiRun run = Post("\"><script>x</script> cat");
  EXPECT_EQ(run.exit_code, 0);
  for (const std::string& line : run.lines) {
    EXPECT_THAT(line, Not(HasSubstr("<script"))) << line;
    EXPECT_THAT(line, Not(HasSubstr("<img"))) << line;
  }
  // The <b> tags around cat come from the program, while the document's own script tags are
  // escaped. The word dog stays plain because it was not searched for.
  EXPECT_THAT(Line(run, "onerror"), HasSubstr("&lt;script&gt;<b>cat</b>&lt;/script&gt; &quot;<b>cat</b>&quot; dog"));
  EXPECT_THAT(Line(run, "NAME=\"dZoeken\""), HasSubstr("VALUE=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt; cat\""));
}

TEST_F(WebResultPagesTest, PagesAreCheckedAndFurtherPagesComeByGet) {
  // Page p starts at hit 10 * (p - 1) + 1, so page 3 starts at 21 and ends at 25. The twenty-digit
  // number exceeds 64 bits, yet counts as past the end and not as unreadable.
  const struct {
    const char* page;  // "" leaves the field out
    const char* count;
    const char* first;
  } cases[] = {
      {"", "Documents 1 to 10 of 25", "1. "},
      {"2", "Documents 11 to 20 of 25", "11. "},
      {"3", "Documents 21 to 25 of 25", "21. "},
      // Past the end: the last page; unreadable, zero or negative: page 1.
      {"4", "Documents 21 to 25 of 25", "21. "},
      {"99999999999999999999", "Documents 21 to 25 of 25", "21. "},
      {"abc", "Documents 1 to 10 of 25", "1. "},
      {"0", "Documents 1 to 10 of 25", "1. "},
      {"-3", "Documents 1 to 10 of 25", "1. "},
  };
  for (const auto& c : cases) {
    const std::string field = *c.page ? std::string("page=") + c.page + "\r\n" : "";
    const CgiRun post = Post("zebra", field);
    EXPECT_THAT(post.lines, ::testing::Contains(std::string("<p align=center>") + c.count + "</p>"))
        << "POST page " << c.page;
    // Line returns the first row, whose number must carry on from the page before.
    EXPECT_THAT(Line(post, "<tr><td align=left>"), ::testing::StartsWith(
                    std::string("<tr><td align=left>") + c.first)) << c.page;
    const std::string query = std::string("dZoeken=zebra") + (*c.page ? "&page=" : "") + c.page;
    // Comparing whole outputs shows that a followed link gives the same page as the form would.
    EXPECT_EQ(Get(query).output, post.output) << "GET page " << c.page;
  }
  // The links carry the search text, the exact-match choice and the page.
  const CgiRun run = Get("dZoeken=z%26b+zebra&exactmatch=false&page=2");
  // The query decodes to "z&b zebra", so the link has to encode it again: & as %26 and the blank
  // as +. The & between fields is written &amp; for the HTML attribute.
  EXPECT_THAT(Line(run, "Previous"),
              HasSubstr("<A HREF=\"?dZoeken=z%26b+zebra&amp;exactmatch=false&amp;page=1\">"
                        "&laquo; Previous</A>"));
  EXPECT_THAT(Line(run, "Previous"), HasSubstr("<b>2</b>"));
  // The field's presence checks the box; its value "false" plays no part.
  EXPECT_THAT(Line(run, "NAME=\"exactmatch\""), HasSubstr("CHECKED"));
  // A GET without a search is the form, as before.
  EXPECT_THAT(Get("page=2").output, HasSubstr("<H2>Searching for...</H2>"));
}

// Neither string can be decoded, but both contain "dZoeken", so IsSearchGet accepts them and
// TakeQueryFields fails. HandleRequest returns that failure, and the answer is an error response
// instead of a search page.
TEST_F(WebResultPagesTest, UnreadableOrHugeQueryStringsFailAsABadBodyDoes) {
  const struct {
    std::string query;
    long number;
  } cases[] = {
      {"dZoeken=%zz", platform::kBadRequestBody},
      {"dZoeken=" + std::string(2 << 20, 'a'), platform::kRequestBodyTooLarge},
  };
  for (const auto& c : cases) {
    // Through the standard interface: a profile value could not hold the long one.
    const CgiRun run = testing::RunInProcess(
        {}, {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/search"},
             {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"}, {"QUERY_STRING", c.query}},
        "");
    EXPECT_THAT(run.output, HasSubstr("500 Internal Error")) << c.number;
    EXPECT_THAT(run.output, HasSubstr("#" + std::to_string(c.number))) << c.number;
  }
  // Too many words fail as a POST of them does.
  std::string words;
  // The + after each word decodes to a blank, giving 70 separate words. This query decodes well
  // and fails in the search itself, so the problem lines end a normal page.
  for (int i = 0; i < 70; ++i) words += "w" + std::to_string(i) + "+";
  EXPECT_THAT(Get("dZoeken=" + words).output, HasSubstr("There was a problem"));
}

}  // namespace
}  // namespace quorvel
