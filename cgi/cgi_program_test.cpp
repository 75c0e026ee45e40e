/*
 * Runs the web search program on request profiles written to a temporary folder, and checks the
 * exit status, the response and the error log that come back. The fixture's Run writes a profile
 * and starts the program with its path as the command line; tests that need another command line,
 * a missing profile or a failing file system call RunInProcess themselves. Expected error pages
 * come from ErrorLines, and HeaderValue is checked directly against a table.
 */
#include "cgi/cgi_program.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/error_response.h"
#include "cgi/testing/cgi_run.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CgiRun;
using testing::RunInProcess;

// A Windows CGI request in a folder of its own, with an empty registry store.
class CgiProgramTest : public ::testing::Test {
 protected:
  // `cgi` must end with a line end, or the [System] header would join its last line. `more` starts
  // inside [System], so it can add keys there before it opens sections of its own.
  CgiRun Run(const std::string& cgi, const std::string& more = "") {
    folder_.Write("request.ini", "[CGI]\r\n" + cgi + "[System]\r\nOutput File=" + output_ +
                                     "\r\n" + more);
    return RunInProcess({folder_.File("request.ini")}, {}, output_);
  }

  // Declared first because the two members below build their paths from it, and members are
  // initialized in this order.
  testing::TempFolder folder_{"cgi-program"};
  std::string output_ = folder_.File("out.htm");
  // Points the program at a store in the folder that nothing creates, so the options of the
  // machine running the tests play no part.
  testing::ScopedEnv registry_{"QUORVEL_REGISTRY", folder_.File("registry")};
};

// `program` and `admin` must be given already HTML-escaped, as the page shows them. The text is
// spelled out here and not taken from ErrorResponseLines, so a change of wording there fails these
// tests.
std::vector<std::string> ErrorLines(const std::string& program, const std::string& admin,
                                    const std::string& server, const std::string& date,
                                    const std::string& message) {
  return {
      "HTTP/1.0 500 Internal Error",
      "Server: " + server,
      "Date: " + date,
      "Content-type: text/html; charset=utf-8",
      "",
      "<HTML><HEAD>",
      "<TITLE>Error in " + program + "</TITLE>",
      "</HEAD><BODY>",
      "<H1>Error in " + program + "</H1>",
      "An internal Visual Basic error has occurred in " + program + ".",
      "<PRE>" + message + "</PRE>",
      "<I>Please</I> note what you were doing when this problem occurred,",
      "so we can identify and correct it. Write down the Web page you were using,",
      "any data you may have entered into a form or search box, and",
      "anything else that may help us duplicate the problem. Then contact the",
      "administrator of this service: ",
      "<A HREF=\"mailto:" + admin + "\">",
      "<ADDRESS>&lt;" + admin + "&gt;</ADDRESS>",
      "</A></BODY></HTML>",
  };
}

// The form holds exactmatch but not a field the search asks for, hence error #32757. The test
// clock reads 10:00 and the offset of -18000 seconds is five hours behind GMT, so the date says
// 15:00.
TEST_F(CgiProgramTest, FailureAfterPageLinesLeavesOnlyTheErrorResponse) {
  // The file holds an older response; the head and page head of this one are
  // written before the missing field is asked for.
  folder_.Write("out.htm", "an older response that is longer than the error page, " +
                               std::string(5000, 'x'));
  const CgiRun run = Run(
      "Request Method=POST\r\nLogical Path=/search\r\nExecutable Path=/cgi-win/CGIQuorvel.exe\r\n"
      "Server Software=WebSite/1.1\r\nServer Admin=webmaster@example.org\r\n",
      "GMT Offset=-18000\r\n[Form Literal]\r\nexactmatch=false\r\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.lines,
              ElementsAreArray(ErrorLines("/cgi-win/CGIQuorvel.exe", "webmaster@example.org",
                                          "WebSite/1.1", "Tue 04 Mar 2025 15:00:00 GMT",
                                          "Unknown form field (error #32757)")));
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
}

// Content Length=1<2 is no number, which gives error #13. ReadProfileRequest holds that failure
// back until the output file is open, so the page can still be written. No GMT Offset is given, so
// the date keeps the clock's 10:00.
TEST_F(CgiProgramTest, ErrorResponseEscapesRequestValuesButNotItsHeaders) {
  const CgiRun run = Run(
      "Executable Path=/cgi-win/<b>\"x\"&.exe\r\nServer Admin=<admin@example.org>\r\n"
      "Server Software=Server <1.0>\r\nContent Length=1<2\r\n");
  EXPECT_THAT(run.lines,
              ElementsAreArray(ErrorLines(
                  "/cgi-win/&lt;b&gt;&quot;x&quot;&amp;.exe", "&lt;admin@example.org&gt;",
                  "Server <1.0>", "Tue 04 Mar 2025 10:00:00 GMT",
                  "Type mismatch (error #13)")));
}

TEST(HeaderValueTest, DropsControlCharactersAndKeepsTheRest) {
  const struct {
    std::string value;
    std::string kept;
  } kCases[] = {
      {"WebSite/1.1", "WebSite/1.1"},
      {"", ""},
      {"Server <1.0> \"x\"", "Server <1.0> \"x\""},
      // Line ends would end the header and start another.
      {"lighttpd\r\nSet-Cookie: a=1", "lighttpdSet-Cookie: a=1"},
      {"a\nb\rc", "abc"},
      {std::string("a\0b", 3), "ab"},
      {"tab\there\x7f\x1f", "tabhere"},
      // Bytes of 0x80 and above are not control characters.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HeaderValue(c.value), c.kept) << c.value;
}

// The output file is opened before the form sections are read, so a missing external file still
// gets an error page.
TEST_F(CgiProgramTest, RequestThatCannotBeReadIsAnsweredWithTheErrorResponse) {
  const CgiRun run =
      Run("Request Method=GET\r\nLogical Path=/search\r\n",
          "[Form External]\r\nbig=" + folder_.File("gone.txt") + " 10\r\n");
  // Ends the test when the page is too short, since index 10 is read below.
  ASSERT_GE(run.lines.size(), 11u);
  EXPECT_EQ(run.lines[0], "HTTP/1.0 500 Internal Error");
  // The page names no path; the error log has the whole failure.
  EXPECT_EQ(run.lines[10], "<PRE>Internal error (error #53)</PRE>");
  EXPECT_THAT(run.output, Not(HasSubstr(folder_.path().string())));
  EXPECT_THAT(run.error, HasSubstr("error #53: "));
  EXPECT_THAT(run.error, HasSubstr(folder_.File("gone.txt")));
}

// 65000 is above 32767, the top of a signed 16-bit number; the port is kept in 32 bits, so reading
// it must not fail.
TEST_F(CgiProgramTest, PortAboveTheSixteenBitRangeIsServedNormally) {
  const CgiRun run = Run("Request Method=GET\r\nLogical Path=/search\r\nServer Port=65000\r\n");
  ASSERT_GE(run.lines.size(), 3u);
  EXPECT_THAT(run.lines, ::testing::Contains("<H2>Searching for...</H2>"));
}

// The first run is served normally, the second fails because the form has no fields, and the third
// fails while the profile is read because the port is no number.
TEST_F(CgiProgramTest, PasswordIsWrittenNowhere) {
  const std::string secret = "Pa55-word-7781";
  const std::string cgi = "Authenticated Username=anna\r\nAuthenticated Password=" + secret +
                          "\r\nExecutable Path=/cgi-win/q.exe\r\nLogical Path=/search\r\n";
  // A normal response, and two failures whose messages carry request values.
  const CgiRun runs[] = {
      Run(cgi + "Request Method=GET\r\n"),
      Run(cgi + "Request Method=POST\r\n"),
      Run(cgi + "Request Method=POST\r\nServer Port=eighty\r\n"),
  };
  for (const CgiRun& run : runs) {
    EXPECT_THAT(run.output, Not(HasSubstr(secret)));
    EXPECT_THAT(run.error, Not(HasSubstr(secret)));
  }
  // Nothing else was written anywhere below the folder but the request and
  // the response.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
    files.push_back(entry.path().filename().string());
  }
  // Directory order is not fixed, hence the unordered match; a registry folder or log file left
  // behind would fail it too.
  EXPECT_THAT(files, ::testing::UnorderedElementsAre("request.ini", "out.htm"));
}

// An empty command line and one of blanks both leave FirstWord without a word, so no profile is
// looked for.
TEST_F(CgiProgramTest, StartedByHandTellsSoOnStandardErrorAndTouchesNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"   ", ""}}) {
    const CgiRun run = RunInProcess(arguments, {}, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.error,
              "CGIQuorvel: TORVAK Davaderira: Dit is een Windows CGI programma: Zoeken in Index\n");
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(CgiProgramTest, ErrorLogThatCannotBeWrittenLeavesTheOutcomeAsItWas) {
  testing::FaultyFileSystem faulty;
  faulty.FailWritesFrom(1);
  const CgiRun by_hand = RunInProcess({}, {}, "", "", faulty);
  EXPECT_EQ(by_hand.exit_code, 0);
  EXPECT_EQ(by_hand.error, "");
  // Checked before the second run, which shares this file system and would add to the count. One
  // write means the failed line is not tried again.
  EXPECT_EQ(faulty.writes(), 1);

  const CgiRun missing = RunInProcess({folder_.File("missing.ini")}, {}, "", "", faulty);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.error, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// FirstWord trims the outer blanks but keeps the space inside the path, and the later word is
// ignored.
TEST_F(CgiProgramTest, ProfilePathIsTheFirstWordOfTheCommandLine) {
  folder_.Write("with space/request.ini",
                "[CGI]\r\nRequest Method=HEAD\r\n[System]\r\nOutput File=" + output_ + "\r\n");
  const CgiRun run = RunInProcess({"  " + folder_.File("with space/request.ini") + " ", "extra"},
                                  {}, output_);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.lines, ::testing::Contains("<H2>Cannot do \"HEAD\" method</H2>"));
}

TEST_F(CgiProgramTest, NoResponseAtAllEndsWithAReasonOnStandardError) {
  // A profile that cannot be read: no output file is known.
  const CgiRun missing = RunInProcess({folder_.File("missing.ini")}, {}, "");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.error, HasSubstr(folder_.File("missing.ini")));

  // An output file that cannot be opened (a folder stands in its place).
  std::filesystem::create_directory(output_);
  const CgiRun blocked = Run("Request Method=GET\r\nLogical Path=/search\r\n");
  // Without an open output file there is nowhere to put an error page, so the status is 1 and the
  // reason goes to standard error.
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_THAT(blocked.error, HasSubstr(output_));
  EXPECT_TRUE(std::filesystem::is_directory(output_));
}

}  // namespace
}  // namespace quorvel
