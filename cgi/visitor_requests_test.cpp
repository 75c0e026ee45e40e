// Requests a hostile visitor can send, against the built program as a
// standard CGI server runs it (and, for the deadline, as a Windows CGI
// server does): bounded work, safe links, and no server details on a page.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/request_limits.h"
#include "cgi/testing/cgi_run.h"
#include "cgi/testing/index_fixture.h"
#include "common/search_words.h"
#include "common/url_paths.h"
#include "platform/testing/pipe_watch.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::CgiRun;
using testing::RunProgram;

// `word` `count` times, joined by `gap` ("+" is a blank in a form body).
std::string Repeated(const std::string& word, std::size_t count, const std::string& gap) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? gap : "") + word;
  return text;
}

// The link targets of a result page, in page order.
std::vector<std::string> Listed(const CgiRun& run) {
  std::vector<std::string> listed;
  for (const std::string& line : run.lines) {
    const std::size_t href = line.find("HREF=\"");
    if (href != std::string::npos && line.find("<tr>") == 0) {
      listed.push_back(line.substr(href + 6, line.find('"', href + 6) - href - 6));
    }
  }
  return listed;
}

class VisitorRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("site/js.txt.url", "[InternetShortcut]\r\nURL=javascript:alert(document.domain)\r\n");
    folder_.Write("site/news.url", "[InternetShortcut]\r\nURL=HTTPS://news.example/a?b=1\r\n");
    // The address stands past the part of the file that is read.
    folder_.Write("site/huge.url", std::string(kMaxShortcutBytes + 10, '\n') + "URL=http://late.example/\r\n");
    const std::vector<std::string> documents = {"js.txt.url", "news.url", "huge.url",
                                                "pct%3C%22.htm", "my file#1?.htm", "plain.htm"};
    std::vector<testing::IndexPair> pairs;
    for (const std::string& name : documents) pairs.push_back({"cat", folder_.File("site/" + name)});
    pairs.push_back({"dog", folder_.File("site/plain.htm")});
    std::filesystem::create_directories(folder_.path() / "db");
    ASSERT_TRUE(testing::CreateIndexDatabase(folder_.File("db/Quorvel.mdb"), pairs).ok());
    SetDatabaseFolder(folder_.File("db/"));
  }

  void SetDatabaseFolder(const std::string& database) {
    ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", database},
                                                        {"text", folder_.File("site/")},
                                                        {"http", "http://127.0.0.1/"}})
                    .ok());
  }

  Environment Cgi(std::size_t content_length) const {
    return {{"GATEWAY_INTERFACE", "CGI/1.1"},
            {"REQUEST_METHOD", "POST"},
            {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
            {"PATH_INFO", "/search"},
            {"SERVER_SOFTWARE", "lighttpd/1.4"},
            {"QUORVEL_REGISTRY", registry_},
            {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
            {"CONTENT_LENGTH", std::to_string(content_length)},
            {"TZ", "UTC"}};
  }

  // Posts the form body `body` ("dZoeken=" + the search, form-encoded).
  CgiRun Post(const std::string& body, const Environment& extra = {}) const {
    Environment environment = Cgi(body.size());
    environment.insert(environment.end(), extra.begin(), extra.end());
    return RunProgram({}, environment, body);
  }

  testing::TempFolder folder_{"visitor"};
  std::string registry_ = folder_.File("registry");
};

TEST_F(VisitorRequestTest, PagesHoldOnlySafeLinksAndNoServerDetails) {
  struct PageCase {
    const char* name;
    std::string body;
    std::vector<std::string> lines;    // the page holds each of these lines
    std::vector<std::string> absent;   // and none of these texts
  };
  const std::string too_many =
      "VB reports: <CODE>The search holds too many words (at most 64) (error #16)</CODE>"
      "<H3>Best Guess:";
  const std::string too_long =
      "VB reports: <CODE>A search word is too long (at most 1024 bytes) (error #93)</CODE>"
      "<H3>Best Guess:";
  const std::vector<PageCase> kCases = {
      // Every search word is one more condition over the whole vocabulary.
      {"65 words", "dZoeken=" + Repeated("e", 65, "+"), {too_many}, {"<tr>"}},
      {"65 distinct words", "dZoeken=" + Repeated("zq", 65, "+x"), {too_many}, {"<tr>"}},
      {"a body of a megabyte of words", "dZoeken=" + Repeated("a", 500000, "+"), {too_many},
       {"<tr>"}},
      // Every word is a pattern judged against the whole vocabulary.
      {"a word of 1025 bytes", "dZoeken=cat+" + std::string(kMaxSearchWordBytes + 1, 'c'),
       {too_long}, {"<tr>"}},
      {"a word of a megabyte", "dZoeken=" + std::string((1 << 20) - 16, 'a'), {too_long},
       {"<tr>"}},
      {"a list longer than a word may be",
       "dZoeken=*%5B" + std::string(kMaxSearchWordBytes, '7') + "%5D*", {too_long}, {"<tr>"}},
      // Lists as long as a word may be, the same one many times and others:
      // each list is one test of a character, each distinct word one pattern.
      {"64 long lists",
       "dZoeken=" + Repeated("*%5B" + std::string(kMaxSearchWordBytes - 5, '7') + "t%5D*",
                             kMaxSearchWords / 2, "+") +
           "+" + Repeated("*%5B!" + std::string(kMaxSearchWordBytes - 6, '7') + "%5D*",
                          kMaxSearchWords / 2, "+"),
       {"<tr><td align=center><A HREF=\"http://127.0.0.1/plain.htm\">plain.htm</a></td></tr>",
        "</BODY></HTML>"},
       {}},
      // A shortcut's address enters the page only as a web address.
      {"script shortcut",
       "dZoeken=cat",
       {"<tr><td align=center><A HREF=\"http://127.0.0.1/js.txt.url\">js.txt.url</a></td></tr>",
        "<tr><td align=center><A HREF=\"HTTPS://news.example/a?b=1\">news</a></td></tr>",
        "<tr><td align=center><A HREF=\"http://127.0.0.1/huge.url\">huge.url</a></td></tr>"},
       {"javascript:", "late.example"}},
      // Local documents link to themselves whatever their names hold.
      {"names with reserved bytes",
       "dZoeken=cat",
       {"<tr><td align=center><A HREF=\"http://127.0.0.1/pct%253C%2522.htm\">pct%3C%22.htm"
        "</a></td></tr>",
        "<tr><td align=center><A HREF=\"http://127.0.0.1/my%20file%231%3F.htm\">my file#1?.htm"
        "</a></td></tr>"},
       {}},
  };
  for (const PageCase& c : kCases) {
    const CgiRun run = Post(c.body);
    EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.error;
    for (const std::string& line : c.lines) EXPECT_THAT(run.lines, Contains(line)) << c.name;
    for (const std::string& text : c.absent) {
      EXPECT_THAT(run.output, Not(HasSubstr(text))) << c.name;
    }
    EXPECT_THAT(run.output, Not(HasSubstr(folder_.path().string()))) << c.name;
  }
}

// Shortcuts the site's author replaced after the run: one by a pipe that no
// one writes, one by a link to a file outside the site. A search that lists
// them cannot read them: it answers at once, its page ending in the problem
// lines, and holds nothing of the file outside.
TEST_F(VisitorRequestTest, PlantedShortcutsAreAnsweredAtOnceAndPublishNothingFromOutside) {
  folder_.Write("outside/secret.url", "URL=http://secret.example/\r\n");
  std::filesystem::create_directories(folder_.path() / "planted");
  ASSERT_TRUE(testing::CreateIndexDatabase(folder_.File("planted/Quorvel.mdb"),
                                           {{"zqpipe", folder_.File("site/pipe.url")},
                                            {"zqlink", folder_.File("site/link.url")}})
                  .ok());
  SetDatabaseFolder(folder_.File("planted/"));
  testing::PipeWatch pipe(folder_.File("site/pipe.url"));
  ASSERT_TRUE(pipe.made());
  ASSERT_EQ(::symlink(folder_.File("outside/secret.url").c_str(), folder_.File("site/link.url").c_str()),
            0);
  for (const char* word : {"zqpipe", "zqlink"}) {
    const CgiRun run = Post(std::string("dZoeken=") + word);
    EXPECT_EQ(run.exit_code, 0) << word << ": " << run.error;
    EXPECT_THAT(run.lines, Contains("<H2>There was a problem:</H2>")) << word;
    EXPECT_THAT(run.output, Not(HasSubstr("took too long"))) << word;
    EXPECT_THAT(run.output, Not(HasSubstr("secret.example"))) << word;
  }
  EXPECT_EQ(pipe.released(), 0) << "a search waited on the pipe";
}

// The Windows CGI output file, planted as a link to a file of the account
// the server runs the program under, is not written through.
TEST_F(VisitorRequestTest, OutputFilePlantedAsALinkIsNotWrittenThrough) {
  folder_.Write("bashrc", "the account's own\n");
  ASSERT_EQ(::symlink(folder_.File("bashrc").c_str(), folder_.File("out.htm").c_str()), 0);
  folder_.Write("request.ini",
                "[CGI]\r\nRequest Method=GET\r\nLogical Path=/search\r\n"
                "Executable Path=/cgi-win/CGIQuorvel.exe\r\n[System]\r\nOutput File=" +
                    folder_.File("out.htm") + "\r\n");
  const CgiRun run = RunProgram({folder_.File("request.ini")}, {{"QUORVEL_REGISTRY", registry_}});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.error, HasSubstr(folder_.File("out.htm")));
  EXPECT_EQ(testing::Slurp(folder_.File("bashrc")), "the account's own\n");
  EXPECT_TRUE(std::filesystem::is_symlink(folder_.path() / "out.htm"));
}

TEST_F(VisitorRequestTest, SearchOfAsManyWordsAsAllowedListsWhatOneWordLists) {
  const std::vector<std::string> one = Listed(Post("dZoeken=cat"));
  ASSERT_EQ(one.size(), 6u);
  EXPECT_EQ(Listed(Post("dZoeken=" + Repeated("cat", kMaxSearchWords, "+"))), one);
}

// A server that passes a line end in its software name: the error response
// keeps its four header lines, and nothing after them is taken for one.
TEST_F(VisitorRequestTest, LineEndsFromTheServerNeverReachAHeader) {
  const std::string body = "exactmatch=false";  // no search field: the error response
  Environment environment;
  for (const NamedValue& variable : Cgi(body.size())) {
    environment.push_back(variable.name != "SERVER_SOFTWARE"
                              ? variable
                              : NamedValue{variable.name,
                                           "lighttpd\r\nSet-Cookie: a=1\r\n\r\n<script>x</script>"});
  }
  const CgiRun run = RunProgram({}, environment, body);
  EXPECT_EQ(run.exit_code, 0) << run.error;
  ASSERT_GE(run.lines.size(), 11u) << run.output;
  EXPECT_EQ(run.lines[0], "Status: 500 Internal Error");
  EXPECT_EQ(run.lines[1], "Server: lighttpdSet-Cookie: a=1<script>x</script>");
  EXPECT_THAT(run.lines[2], StartsWith("Date: "));
  EXPECT_EQ(run.lines[3], "Content-type: text/html; charset=utf-8");
  EXPECT_EQ(run.lines[4], "");
  EXPECT_EQ(run.lines[10], "<PRE>Unknown form field (error #32757)</PRE>");
  EXPECT_THAT(run.lines, Not(Contains(StartsWith("Set-Cookie"))));
}

TEST_F(VisitorRequestTest, MissingDatabaseIsReportedWithoutItsPath) {
  SetDatabaseFolder(folder_.File("gone/"));
  const CgiRun run = Post("dZoeken=cat");
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_THAT(run.lines,
              Contains("VB reports: <CODE>The index database could not be found (error #3024)"
                       "</CODE><H3>Best Guess:"));
  EXPECT_THAT(run.output, Not(HasSubstr(folder_.path().string())));
  // The server's error log gets the whole text.
  EXPECT_THAT(run.error, HasSubstr(folder_.File("gone/Quorvel.mdb")));
}

// A body that never arrives holds the request until its deadline, under
// either interface; the visitor then gets the error response.
TEST_F(VisitorRequestTest, RequestPastItsDeadlineGetsTheErrorResponse) {
  const Environment deadline = {{"QUORVEL_TEST_DEADLINE_MS", "300"}};

  Environment standard = Cgi(100);
  standard.insert(standard.end(), deadline.begin(), deadline.end());
  const CgiRun waiting = RunProgram({}, standard, "dZoeken=c", /*hold_input_open=*/true);

  // A form field kept in a file that no one writes: opening it waits.
  ASSERT_EQ(::mkfifo(folder_.File("never.txt").c_str(), 0600), 0);
  folder_.Write("request.ini",
                "[CGI]\r\nRequest Method=POST\r\nLogical Path=/search\r\n"
                "Executable Path=/cgi-win/CGIQuorvel.exe\r\n[System]\r\nOutput File=" +
                    folder_.File("out.htm") + "\r\n[Form External]\r\ndZoeken=" +
                    folder_.File("never.txt") + " 3\r\n");
  const Environment windows = {{"QUORVEL_REGISTRY", registry_},
                               {"QUORVEL_TEST_DEADLINE_MS", "300"}};
  CgiRun profile = RunProgram({folder_.File("request.ini")}, windows);
  profile.lines = testing::CrLfLines(testing::Slurp(folder_.File("out.htm")));

  for (const CgiRun* run : std::vector<const CgiRun*>{&waiting, &profile}) {
    EXPECT_EQ(run->exit_code, 0) << run->error;
    ASSERT_GE(run->lines.size(), 11u) << run->output;
    EXPECT_THAT(run->lines[0], HasSubstr("500 Internal Error"));
    EXPECT_EQ(run->lines[10], "<PRE>The request took too long (error #32758)</PRE>");
    EXPECT_EQ(run->lines.back(), "</A></BODY></HTML>");
    EXPECT_THAT(run->error, HasSubstr("error #32758"));
  }
  EXPECT_THAT(profile.lines[6], HasSubstr("/cgi-win/CGIQuorvel.exe"));
}

TEST_F(VisitorRequestTest, RequestBeyondTheMemoryCeilingGetsTheErrorResponse) {
  if (!MemoryCeilingSupported()) GTEST_SKIP() << "no memory ceiling under AddressSanitizer";
  // A body of a megabyte, held as read and as decoded, beside a search of
  // "cat" and 63 words as long as a word may be, fits easily...
  const std::string words =
      Repeated(std::string(kMaxSearchWordBytes, 'a'), kMaxSearchWords - 1, "+");
  const std::string body = "dZoeken=cat+" + words + "&filler=";
  const CgiRun fits = Post(body + std::string((1 << 20) - body.size(), 'a'),
                           {{"QUORVEL_TEST_MEMORY_BYTES", "10000000"}});
  EXPECT_EQ(Listed(fits).size(), 6u) << fits.output.substr(0, 2000);
  // ...and a search under a ceiling below what any search needs gets the
  // error response.
  const CgiRun run = Post("dZoeken=cat", {{"QUORVEL_TEST_MEMORY_BYTES", "2000000"}});
  EXPECT_EQ(run.exit_code, 0) << run.error;
  ASSERT_GE(run.lines.size(), 11u) << run.output.substr(0, 2000);
  EXPECT_EQ(run.lines[0], "Status: 500 Internal Error");
  EXPECT_THAT(run.lines[10], StartsWith("<PRE>Out of memory (error #"));
  EXPECT_EQ(run.lines.back(), "</A></BODY></HTML>");
}

}  // namespace
}  // namespace quorvel
