#include "cgi/standard_cgi.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/request_values.h"
#include "cgi/testing/cgi_run.h"
#include "cgi/testing/index_fixture.h"
#include "platform/pg/libpq_loader.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using platform::Status;
using testing::CgiRun;
using testing::RunProgram;

using namespace std::string_literals;

// A form body and the fields it must decode to, in order. The body is a C string, so a zero byte
// can only be written as %00; the expected value needs the s suffix, because a plain literal would
// be cut at the zero.
struct DecodeCase {
  const char* body;
  std::vector<NamedValue> fields;
};

TEST(DecodeFormBodyTest, DecodesPlusAndPercentEscapes) {
  const DecodeCase cases[] = {
      {"dZoeken=cat+dog&exactmatch=false",
       {{"dZoeken", "cat dog"}, {"exactmatch", "false"}}},
      // %XX is one byte, in either case of hex digit; %2B is a plus, not a space.
      {"q=%2Bcat%20-dog%3c%3E%22%26", {{"q", "+cat -dog<>\"&"}}},
      {"q=%00%ff%C3%A9", {{"q", "\0\xff\xc3\xa9"s}}},
      {"%64Zoeken=x", {{"dZoeken", "x"}}},
      // Only the first "=" splits; a pair without one has an empty value.
      {"q=a=b", {{"q", "a=b"}}},
      {"exactmatch", {{"exactmatch", ""}}},
      {"q=", {{"q", ""}}},
      // Empty pairs are skipped; order and duplicates are kept.
      {"&&a=1&&a=2&", {{"a", "1"}, {"a", "2"}}},
      {"", {}},
  };
  for (const DecodeCase& c : cases) {
    std::vector<NamedValue> fields;
    ASSERT_TRUE(DecodeFormBody(c.body, &fields).ok()) << c.body;
    EXPECT_EQ(fields, c.fields) << c.body;
  }
}

// The bodies break the escape in different places: nothing after the %, one digit, a second
// character that is no hex digit, a field name, the very end. In "q=ok&x=%zz" the first pair is
// valid on its own, yet it must not be left in the caller's list when the second fails.
TEST(DecodeFormBodyTest, MalformedEscapeFailsAndAddsNothing) {
  for (const char* body : {"q=%", "q=%4", "q=%4G", "q=ok&x=%zz", "%=1", "q=100%"}) {
    std::vector<NamedValue> fields = {{"kept", "1"}};
    const Status status = DecodeFormBody(body, &fields);
    EXPECT_EQ(status.number(), platform::kBadRequestBody) << body;
    EXPECT_THAT(status.description(), HasSubstr("%-escape")) << body;
    EXPECT_EQ(fields, (std::vector<NamedValue>{{"kept", "1"}})) << body;
  }
}

// The limit counts fields already in the list. With one there and room for 100, the body can add
// 99, f0 to f98; the other 51 pairs are dropped without a failure.
TEST(DecodeFormBodyTest, StopsAtTheFormFieldLimit) {
  std::string body;
  for (int i = 0; i < 150; ++i) body += "f" + std::to_string(i) + "=v&";
  std::vector<NamedValue> fields = {{"already", "there"}};
  ASSERT_TRUE(DecodeFormBody(body, &fields).ok());
  ASSERT_EQ(fields.size(), kMaxFormFields);
  EXPECT_EQ(fields.back().name, "f98");
}

// The request body is handed over through a temporary file standing in for
// standard input.
Status ReadWithBody(const Environment& environment, const std::string& body, CgiRequest* r) {
  // The reader works on the descriptor and does not see this stream's buffer, so the bytes must be
  // in the file, and the shared file position back at 0, before it starts.
  std::FILE* input = std::tmpfile();
  std::fwrite(body.data(), 1, body.size(), input);
  std::fflush(input);
  std::rewind(input);
  const Status status = ReadStandardRequest(environment, fileno(input), 3600, r);
  std::fclose(input);
  return status;
}

// The variables have CGI names and the record has its own: PATH_INFO ends up in logical_path,
// PATH_TRANSLATED in physical_path and SCRIPT_NAME in executable_path. PATH is no part of a
// request and must leave no trace in ExtraHeaders.
TEST(ReadStandardRequestTest, FillsTheRequestFromTheEnvironmentAndTheBody) {
  const Environment environment = {
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_SOFTWARE", "lighttpd/1.4.69"},
      {"SERVER_NAME", "127.0.0.1"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"SERVER_PORT", "40123"},
      {"SERVER_ADMIN", "webmaster@example.org"},
      {"REQUEST_METHOD", "POST"},
      {"PATH_INFO", "/SEARCH"},
      {"PATH_TRANSLATED", "/srv/www/SEARCH"},
      {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
      {"QUERY_STRING", "x=1"},
      {"REMOTE_ADDR", "127.0.0.1"},
      {"REMOTE_HOST", "localhost"},
      {"REMOTE_USER", "anna"},
      {"AUTH_TYPE", "Basic"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"},
      {"CONTENT_LENGTH", "35"},
      {"HTTP_ACCEPT", "text/html, application/xml;q=0.9,*/*;q=0.8"},
      {"HTTP_REFERER", "http://127.0.0.1/cgi-bin/CGIQuorvel/search"},
      {"HTTP_USER_AGENT", "Mozilla/5.0"},
      {"HTTP_CONNECTION", "Keep-Alive"},
      {"HTTP_ACCEPT_LANGUAGE", "nl,en;q=0.5"},
      {"HTTP_AUTHORIZATION", "Basic YW5uYTpzM2NyZXQ="},
      {"HTTP_COOKIE", "session=1"},
      {"PATH", "/usr/bin"},
  };
  // CONTENT_LENGTH 35 is 8 bytes of "dZoeken=", 10 of "%2Bcat+dog", the "&" and 16 of
  // "exactmatch=false", so the cut falls just before "&extra=1" and no third field may appear.
  CgiRequest r;
  // A longer input than announced: only CONTENT_LENGTH bytes are read.
  ASSERT_TRUE(ReadWithBody(environment, "dZoeken=%2Bcat+dog&exactmatch=false&extra=1", &r).ok());
  EXPECT_EQ(r.cgi_version, "CGI/1.1");
  EXPECT_EQ(r.server_software, "lighttpd/1.4.69");
  EXPECT_EQ(r.server_name, "127.0.0.1");
  EXPECT_EQ(r.request_protocol, "HTTP/1.1");
  EXPECT_EQ(r.server_port, 40123);
  EXPECT_EQ(r.server_admin, "webmaster@example.org");
  EXPECT_EQ(r.request_method, "POST");
  EXPECT_EQ(r.logical_path, "/SEARCH");
  EXPECT_EQ(r.physical_path, "/srv/www/SEARCH");
  EXPECT_EQ(r.executable_path, "/cgi-bin/CGIQuorvel");
  EXPECT_EQ(r.query_string, "x=1");
  EXPECT_EQ(r.remote_address, "127.0.0.1");
  EXPECT_EQ(r.remote_host, "localhost");
  EXPECT_EQ(r.authenticated_username, "anna");
  EXPECT_EQ(r.authenticated_password, "");
  EXPECT_EQ(r.authentication_method, "Basic");
  EXPECT_EQ(r.content_length, 35);
  EXPECT_EQ(r.referer, "http://127.0.0.1/cgi-bin/CGIQuorvel/search");
  EXPECT_EQ(r.user_agent, "Mozilla/5.0");
  EXPECT_TRUE(r.request_keep_alive);
  EXPECT_EQ(r.gmt_offset_seconds, 3600);
  EXPECT_EQ(r.output_file, "");
  // Accept is cut at the commas. A type without parameters gets the value Yes; otherwise the text
  // after the semicolon is the value, so "application/xml;q=0.9" gives "q=0.9".
  EXPECT_THAT(r.AcceptTypes,
              ElementsAre(NamedValue{"text/html", "Yes"}, NamedValue{"application/xml", "q=0.9"},
                          NamedValue{"*/*", "q=0.8"}));
  // Credentials never enter the record.
  EXPECT_THAT(r.ExtraHeaders, ElementsAre(NamedValue{"Connection", "Keep-Alive"},
                                          NamedValue{"Accept-Language", "nl,en;q=0.5"}));
  EXPECT_THAT(r.FormFields, ElementsAre(NamedValue{"dZoeken", "+cat dog"},
                                        NamedValue{"exactmatch", "false"}));
}

// A missing CONTENT_LENGTH counts as 0, and a missing SERVER_PORT gives -1, which no real port can
// be. The query string is written like a form but adds no form fields.
TEST(ReadStandardRequestTest, GetWithoutABodyHasNoFormFields) {
  CgiRequest r;
  ASSERT_TRUE(ReadWithBody({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "dZoeken=cat"}}, "", &r)
                  .ok());
  EXPECT_EQ(r.content_length, 0);
  EXPECT_EQ(r.server_port, -1);
  EXPECT_TRUE(r.FormFields.empty());
}

// The length is text so that values that are no number can be tried. 2000000 is a valid number
// above the 1048576 bytes allowed, while 99999999999 does not fit in 32 bits and must fail as an
// overflow instead. With 40 bytes announced and the 11 of "dZoeken=cat" sent, the message must
// name both numbers.
TEST(ReadStandardRequestTest, BadBodiesFailWithAClearReason) {
  const struct {
    const char* label;
    const char* length;
    const char* type;
    std::string body;
    long number;
    const char* says;
  } cases[] = {
      {"length not a number", "ten", "application/x-www-form-urlencoded", "dZoeken=cat",
       platform::kTypeMismatch, "CONTENT_LENGTH \"ten\" is not a number"},
      {"negative length", "-4", "application/x-www-form-urlencoded", "", platform::kBadRequestBody,
       "negative"},
      {"length beyond the bound, body never read", "2000000",
       "application/x-www-form-urlencoded", "dZoeken=cat", platform::kRequestBodyTooLarge, "1048576"},
      {"length beyond 32 bits", "99999999999", "application/x-www-form-urlencoded", "",
       platform::kOverflow, "CONTENT_LENGTH"},
      {"body shorter than announced", "40", "application/x-www-form-urlencoded",
       "dZoeken=cat", platform::kBadRequestBody, "after 11 of the 40 bytes"},
      {"malformed escape", "11", "application/x-www-form-urlencoded", "dZoeken=%Gx",
       platform::kBadRequestBody, "%-escape"},
      {"another content type", "11", "multipart/form-data; boundary=x", "dZoeken=cat",
       platform::kUnsupportedContentType, "multipart/form-data"},
      {"no content type", "11", "", "dZoeken=cat", platform::kUnsupportedContentType,
       "application/x-www-form-urlencoded"},
  };
  for (const auto& c : cases) {
    CgiRequest r;
    const Status status = ReadWithBody({{"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
                                        {"CONTENT_LENGTH", c.length},
                                        {"CONTENT_TYPE", c.type}},
                                       c.body, &r);
    EXPECT_EQ(status.number(), c.number) << c.label;
    EXPECT_THAT(status.description(), HasSubstr(c.says)) << c.label;
    EXPECT_TRUE(r.FormFields.empty()) << c.label;
    // The error page can still name the program.
    EXPECT_EQ(r.executable_path, "/cgi-bin/CGIQuorvel") << c.label;
  }
}

// The built program under a standard CGI environment, with its own
// registry store pointing at a small index.
class StandardCgiProgramTest : public ::testing::Test {
 protected:
  // Two words with a document each let a search show that it lists one and leaves out the other.
  // The documents are only named in the index; nothing here writes them.
  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "db");
    ASSERT_TRUE(testing::CreateIndexDatabase(folder_.File("db/Quorvel.mdb"),
                                             {{"cat", folder_.File("site/cat.htm")},
                                              {"dog", folder_.File("site/dog.htm")}})
                    .ok());
    ASSERT_TRUE(testing::WriteSearchOptions(registry_,
                                            {{"database", folder_.File("db/")},
                                             {"text", folder_.File("site/")},
                                             {"http", "http://127.0.0.1/"}})
                    .ok());
  }

  // RunProgram hands over exactly this list, so the registry folder has to be in it. The length
  // goes in as given, which lets a test announce a wrong one; when it is empty, both body
  // variables are left out.
  Environment Cgi(const std::string& method, const std::string& path_info,
                  const std::string& content_length = "") const {
    Environment environment = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                               {"REQUEST_METHOD", method},
                               {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
                               {"PATH_INFO", path_info},
                               {"SERVER_SOFTWARE", "lighttpd/1.4"},
                               {"QUORVEL_REGISTRY", registry_},
                               {"TZ", "UTC"}};
    if (!content_length.empty()) {
      environment.push_back({"CONTENT_LENGTH", content_length});
      environment.push_back({"CONTENT_TYPE", "application/x-www-form-urlencoded"});
    }
    return environment;
  }

  // Must stay declared before registry_, whose initialiser calls File on it: members are
  // initialised in the order they are declared.
  testing::TempFolder folder_{"standard-cgi"};
  std::string registry_ = folder_.File("registry");
};

TEST_F(StandardCgiProgramTest, GetServesTheFormOnStandardOutput) {
  const CgiRun run = RunProgram({}, Cgi("GET", "/search"));
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(run.error, "");
  ASSERT_GE(run.lines.size(), 7u);
  EXPECT_EQ(run.lines[0], "Content-type: text/html; charset=utf-8");
  EXPECT_EQ(run.lines[1], "X-CGI-prog: TORVAK Davaderira v.01 (VB4/32)");
  EXPECT_EQ(run.lines[2], "");
  EXPECT_THAT(run.lines, Contains("<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/CGIQuorvel/SEARCH\">"));
  EXPECT_EQ(run.lines.back(), "</BODY></HTML>");
}

TEST_F(StandardCgiProgramTest, PostSearchesTheFormFieldsOfTheBody) {
  const std::string body = "dZoeken=%2Bcat&exactmatch=false";
  const CgiRun run = RunProgram({}, Cgi("POST", "/SEARCH", std::to_string(body.size())), body);
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_THAT(run.lines, Contains("+cat  (exact match):</H2><center><table>"));
  EXPECT_THAT(run.lines, Contains("<tr><td align=center><A HREF=\"http://127.0.0.1/cat.htm\">"
                                  "cat.htm</a></td></tr>"));
  EXPECT_THAT(run.output, Not(HasSubstr("dog.htm")));
}

TEST_F(StandardCgiProgramTest, ErrorResponseStartsWithAStatusHeader) {
  const struct {
    const char* label;
    std::string length;
    std::string body;
    const char* message;
  } cases[] = {
      {"no search field", "16", "exactmatch=false", "Unknown form field (error #32757)"},
      {"length not a number", "many", "dZoeken=cat", "(error #13)"},
      {"body too large", "5000000", "dZoeken=cat", "(error #413)"},
      {"body shorter than announced", "100", "dZoeken=cat", "(error #400)"},
      {"malformed escape", "12", "dZoeken=%zzz", "(error #400)"},
  };
  for (const auto& c : cases) {
    const CgiRun run = RunProgram({}, Cgi("POST", "/search", c.length), c.body);
    EXPECT_EQ(run.exit_code, 0) << c.label << run.error;
    ASSERT_GE(run.lines.size(), 19u) << c.label << run.output;
    EXPECT_EQ(run.lines[0], "Status: 500 Internal Error") << c.label;
    EXPECT_EQ(run.lines[1], "Server: lighttpd/1.4") << c.label;
    EXPECT_THAT(run.lines[2], StartsWith("Date: ")) << c.label;
    EXPECT_EQ(run.lines[3], "Content-type: text/html; charset=utf-8") << c.label;
    EXPECT_EQ(run.lines[4], "") << c.label;
    EXPECT_THAT(run.lines[10], HasSubstr(c.message)) << c.label;
    EXPECT_EQ(run.lines.back(), "</A></BODY></HTML>") << c.label;
  }
}

TEST_F(StandardCgiProgramTest, BodyThatFailsToReadGetsTheErrorResponseAndTheLogSaysWhy) {
  testing::FaultyFileSystem faulty;
  faulty.FailReadsFrom(1);
  const CgiRun run = RunInProcess({}, Cgi("POST", "/SEARCH", "14"), "", "dZoeken=garden", faulty);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.output, ::testing::StartsWith("Status: 500 Internal Error\r\n"));
  EXPECT_THAT(run.output, HasSubstr("error #57"));
  EXPECT_THAT(run.error, HasSubstr("read request body: Input/output error"));
  EXPECT_EQ(faulty.reads(), 1);
}

// Cgi gets no length here, so it adds no content type of its own that would stand beside
// text/plain. The page gives the general reason; the refused type is looked for on standard error.
TEST_F(StandardCgiProgramTest, OtherContentTypeIsRefused) {
  Environment environment = Cgi("POST", "/search");
  environment.push_back({"CONTENT_LENGTH", "11"});
  environment.push_back({"CONTENT_TYPE", "text/plain"});
  const CgiRun run = RunProgram({}, environment, "dZoeken=cat");
  ASSERT_GE(run.lines.size(), 11u);
  EXPECT_EQ(run.lines[0], "Status: 500 Internal Error");
  EXPECT_EQ(run.lines[10], "<PRE>The request body is not form data (error #415)</PRE>");
  EXPECT_THAT(run.error, HasSubstr("text/plain"));
}

// The profile and the environment both ask for /search, so the place of the answer tells which was
// used: written.htm if the argument was read, standard output if it was not.
TEST_F(StandardCgiProgramTest, CommandLineIsNotReadUnderAStandardServer) {
  // A server may pass words of the query string as arguments; they must not
  // name a request profile whose output file the program would write.
  folder_.Write("evil.ini", "[CGI]\r\nRequest Method=GET\r\nLogical Path=/search\r\n"
                            "[System]\r\nOutput File=" + folder_.File("written.htm") + "\r\n");
  const CgiRun run = RunProgram({folder_.File("evil.ini")}, Cgi("GET", "/search"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("written.htm")));
  EXPECT_THAT(run.lines, Contains("<H2>Searching for...</H2>"));
}

// With no argument and no CGI variables there is no request to answer, so the notice goes to
// standard error and standard output stays empty.
TEST(CGIQuorvelProgramTest, WithoutCommandLineOrServerItTellsSoAndEnds) {
  const CgiRun run = RunProgram({}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error,
            "CGIQuorvel: TORVAK Davaderira: Dit is een Windows CGI programma: Zoeken in Index\n");
}

// With no server variables in the environment the argument does count as a profile. The answer
// goes to the profile's output file, so the page is read from there and not from run.lines. The
// selector "/nothing" comes back without its slash and in upper case.
TEST(CGIQuorvelProgramTest, ServesAWindowsCgiProfileNamedOnItsCommandLine) {
  testing::TempFolder folder("windows-cgi");
  folder.Write("request.ini", "[CGI]\r\nRequest Method=GET\r\nLogical Path=/nothing\r\n"
                              "[System]\r\nOutput File=" + folder.File("out.htm") + "\r\n");
  const CgiRun run = RunProgram({folder.File("request.ini")},
                                {{"QUORVEL_REGISTRY", folder.File("registry")}});
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(run.output, "");
  EXPECT_THAT(testing::CrLfLines(testing::Slurp(folder.File("out.htm"))),
              Contains("<H2>Bad GET selector \"NOTHING\"</H2>"));
}

// The libraries the dynamic loader opened for the program, from its trace
// (LD_DEBUG=files) that the program wrote into `trace`.<pid>: the names of
// its "file=NAME [n];" lines, each once, in order.
std::vector<std::string> LoadedLibraries(const std::filesystem::path& folder, const std::string& trace) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.path().filename().string().starts_with(trace + ".")) continue;
    const std::string text = testing::Slurp(entry.path());
    for (std::size_t at = text.find("file="); at != std::string::npos; at = text.find("file=", at + 1)) {
      const std::size_t end = text.find_first_of(" \n", at);
      const std::string name = text.substr(at + 5, end - at - 5);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

TEST_F(StandardCgiProgramTest, SearchOnAFileIndexLoadsNoServerLibrary) {
  const std::string body = "dZoeken=%2Bcat&exactmatch=false";
  Environment environment = Cgi("POST", "/SEARCH", std::to_string(body.size()));
  environment.push_back({"LD_DEBUG", "files"});
  environment.push_back({"LD_DEBUG_OUTPUT", folder_.File("loader")});
  const CgiRun run = RunProgram({}, environment, body);
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_THAT(run.output, HasSubstr("cat.htm</a>"));
  const std::vector<std::string> loaded = LoadedLibraries(folder_.path(), "loader");
  // The trace is there: it names the C library the program needs.
  EXPECT_THAT(loaded, Contains("libc.so.6"));
  for (const std::string& library : loaded) {
    for (const char* server_library : {"libpq", "libssl", "libcrypto", "libkrb5", "libldap"}) {
      EXPECT_FALSE(library.starts_with(server_library)) << library;
    }
  }
}

// The file the dynamic loader opens for `library`.
std::string LibraryFile(std::string_view library) {
  void* handle = ::dlopen(std::string(library).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return "";
  link_map* map = nullptr;
  std::string file;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) file = map->l_name;
  ::dlclose(handle);
  return file;
}

// A machine without libpq, as the program meets it: in a mount namespace of
// its own (root, as CI runs), libpq's file is covered by an empty one.
TEST_F(StandardCgiProgramTest, WithoutLibpqAFileIndexIsSearchedAndAServerStoreSaysLibpqIsMissing) {
  const std::string libpq = LibraryFile(platform::pg::kLibpqFile);
  ASSERT_NE(libpq, "") << "libpq is not installed";
  const std::vector<std::string> without_libpq = {
      "/usr/bin/unshare", "--mount", "/bin/sh", "-c",
      "/bin/mount --bind /dev/null \"$0\" && exec \"$@\"", libpq};
  const struct {
    std::string database;
    const char* page;   // what the visitor's page holds
    const char* error;  // what standard error holds
  } cases[] = {
      {folder_.File("db/"), "cat.htm</a>", ""},
      {"postgresql:///quorvel?host=/nonexistent", "(error #3966)",
       "libpq.so.5 could not be loaded"},
      // Without libpq its keywords cannot be checked: still a server, not a folder.
      {"service=quorvel", "(error #3966)", "libpq.so.5 could not be loaded"},
  };
  const std::string body = "dZoeken=%2Bcat&exactmatch=false";
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::WriteSearchOptions(registry_, {{"database", c.database}}).ok());
    const CgiRun run = RunProgram({}, Cgi("POST", "/SEARCH", std::to_string(body.size())), body,
                                  /*hold_input_open=*/false, without_libpq);
    EXPECT_EQ(run.exit_code, 0) << c.database << ": " << run.error;
    EXPECT_THAT(run.output, HasSubstr(c.page)) << c.database;
    EXPECT_THAT(run.error, HasSubstr(c.error)) << c.database;
    EXPECT_THAT(run.output, Not(HasSubstr("libpq"))) << c.database;
  }
}

}  // namespace
}  // namespace quorvel
