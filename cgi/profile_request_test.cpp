/*
 * Feeds profile texts held in memory to ReadProfileRequest and compares the resulting fields,
 * lists and failure statuses. The fixture's Read passes an opener that creates no file: it records
 * the path and succeeds, so opened_ shows whether reading got as far as "Output File" and how
 * often. Only the "Form External" tests need real files, which they write into the fixture's
 * temporary folder before reading. Failure tests check the status number together with a piece of
 * the description, so that a right number for the wrong entry is noticed.
 */
#include "cgi/profile_request.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgi/request_values.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::IniProfile;
using platform::Status;

// A profile as a Windows CGI server writes it, with "Output File" in the
// test's folder; `more` is appended as it stands.
class ProfileRequestTest : public ::testing::Test {
 protected:
  // [System] is still the open section where `more` begins. Key lines such as "GMT Offset=3600"
  // therefore land in [System], while a text starting with "[Form Literal]" opens a section of its
  // own. `cgi` must end with a line break, or the [System] header would join its last line.
  std::string Profile(const std::string& cgi, const std::string& more = "") const {
    return "[CGI]\r\n" + cgi + "[System]\r\nOutput File=" + output_ + "\r\n" + more;
  }

  // Reads `text`, recording the paths the output was opened with.
  Status Read(const std::string& text, CgiRequest* request,
              platform::FileSystem& files = platform::FileSystem::Default()) {
    return ReadProfileRequest(
        IniProfile::Parse(text),
        [this](const std::string& path) {
          // Returning success lets the reading go on past "Output File"; a failing opener needs a
          // direct call to ReadProfileRequest.
          opened_.push_back(path);
          return Status();
        },
        request, files);
  }

  // Builds a section of `count` entries with the same value and names numbered from 0, so a count
  // of 101 with prefix "type" runs from type0 to type100.
  static std::string Entries(const std::string& section, int count, const std::string& prefix,
                             const std::string& value) {
    std::string text = "[" + section + "]\r\n";
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "=" + value + "\r\n";
    return text;
  }

  // Must be declared before output_, whose initializer calls folder_.File; members are initialized
  // in the order of their declaration.
  testing::TempFolder folder_{"profile"};
  std::string output_ = folder_.File("out.htm");
  std::vector<std::string> opened_;
};

TEST_F(ProfileRequestTest, ReadsEveryValueOfACompleteProfile) {
  const std::string text =
      "[CGI]\r\n"
      "Request Protocol=HTTP/1.0\r\n"
      "Request Method=POST\r\n"
      "Request Keep-Alive=Yes\r\n"
      "Executable Path=/cgi-win/CGIQuorvel.exe\r\n"
      "Logical Path=/search\r\n"
      "Physical Path=C:\\site\\search\r\n"
      "Query String=a=1\r\n"
      "Request Range=bytes=0-99\r\n"
      "Referer=http://127.0.0.1/form.htm\r\n"
      "From=visitor@example.org\r\n"
      "User Agent=Mozilla/2.0\r\n"
      "Content Type=application/x-www-form-urlencoded\r\n"
      "Content Length=27\r\n"
      "Server Software=WebSite/1.1\r\n"
      "Server Name=www.example.org\r\n"
      "Server Port=8080\r\n"
      "Server Admin=webmaster@example.org\r\n"
      "CGI Version=CGI/1.2 (Win)\r\n"
      "Remote Host=visitor.example.org\r\n"
      "Remote Address=127.0.0.2\r\n"
      "Authenticated Username=anna\r\n"
      "Authenticated Password=s3cret\r\n"
      "Authentication Method=Basic\r\n"
      "Authentication Realm=Search\r\n"
      "[System]\r\n"
      "GMT Offset=-18000\r\n"
      "Debug Mode=No\r\n"
      "Output File=" + output_ + "\r\n"
      "Content File=C:\\temp\\1.inp\r\n"
      "[Accept]\r\n"
      "text/html=Yes\r\n"
      "*/*=q=0.5\r\n"
      "[Extra Headers]\r\n"
      "Accept-Language=nl\r\n"
      "[Form Literal]\r\n"
      "dZoeken=  cat dog  \r\n"
      "exactmatch=false\r\n"
      "[Form Huge]\r\n"
      "big=1024 65536\r\n"
      "[Form File]\r\n"
      "upload=[C:\\temp\\up.tmp] 1234 text/plain binary [notes.txt]\r\n";
  CgiRequest r;
  ASSERT_TRUE(Read(text, &r).ok());

  // Exactly one element: the opener is called once, with the path as the profile spells it.
  EXPECT_THAT(opened_, ElementsAre(output_));
  EXPECT_EQ(r.server_software, "WebSite/1.1");
  EXPECT_EQ(r.server_name, "www.example.org");
  EXPECT_EQ(r.request_protocol, "HTTP/1.0");
  EXPECT_EQ(r.server_admin, "webmaster@example.org");
  EXPECT_EQ(r.cgi_version, "CGI/1.2 (Win)");
  EXPECT_EQ(r.request_method, "POST");
  EXPECT_TRUE(r.request_keep_alive);
  EXPECT_EQ(r.logical_path, "/search");
  EXPECT_EQ(r.physical_path, "C:\\site\\search");
  EXPECT_EQ(r.executable_path, "/cgi-win/CGIQuorvel.exe");
  EXPECT_EQ(r.query_string, "a=1");
  EXPECT_EQ(r.remote_host, "visitor.example.org");
  EXPECT_EQ(r.remote_address, "127.0.0.2");
  EXPECT_EQ(r.request_range, "bytes=0-99");
  EXPECT_EQ(r.referer, "http://127.0.0.1/form.htm");
  EXPECT_EQ(r.from, "visitor@example.org");
  EXPECT_EQ(r.user_agent, "Mozilla/2.0");
  EXPECT_EQ(r.authenticated_username, "anna");
  EXPECT_EQ(r.authenticated_password, "s3cret");
  EXPECT_EQ(r.authentication_realm, "Search");
  EXPECT_EQ(r.authentication_method, "Basic");
  EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(r.content_length, 27);
  EXPECT_EQ(r.server_port, 8080);
  EXPECT_EQ(r.content_file, "C:\\temp\\1.inp");
  EXPECT_EQ(r.output_file, output_);
  // The minus sign has to survive the conversion: -18000 seconds is five hours behind GMT.
  EXPECT_EQ(r.gmt_offset_seconds, -18000);
  EXPECT_FALSE(r.debug_mode);
  EXPECT_THAT(r.AcceptTypes,
              ElementsAre(NamedValue{"text/html", "Yes"}, NamedValue{"*/*", "q=0.5"}));
  EXPECT_THAT(r.ExtraHeaders, ElementsAre(NamedValue{"Accept-Language", "nl"}));
  // Literal values are kept unchanged; GetFormField trims them later.
  EXPECT_THAT(r.FormFields, ElementsAre(NamedValue{"dZoeken", "cat dog"},
                                        NamedValue{"exactmatch", "false"}));
  // The two numbers are the offset and then the length, so "1024 65536" means 65536 bytes starting
  // at 1024.
  EXPECT_THAT(r.HugeFields, ElementsAre(HugeField{"big", 1024, 65536}));
  // The brackets around the path and the original file name are delimiters and do not become part
  // of either value.
  EXPECT_THAT(r.FileFields, ElementsAre(FileField{"upload", "C:\\temp\\up.tmp", 1234,
                                                  "text/plain", "binary", "notes.txt"}));
}

TEST_F(ProfileRequestTest, MissingSectionsAndValuesGiveEmptyListsAndDefaults) {
  CgiRequest r;
  // The profile has no [CGI] section at all, which must read the same as a section with every key
  // absent.
  ASSERT_TRUE(Read("[System]\r\nOutput File=" + output_ + "\r\n", &r).ok());
  EXPECT_EQ(r.request_method, "");
  EXPECT_EQ(r.executable_path, "");
  EXPECT_FALSE(r.request_keep_alive);
  EXPECT_EQ(r.content_length, 0);
  // An absent port is -1 while an absent content length is 0, so a missing "Server Port" can be
  // told from any number a server would send.
  EXPECT_EQ(r.server_port, -1);
  EXPECT_EQ(r.gmt_offset_seconds, 0);
  EXPECT_TRUE(r.AcceptTypes.empty());
  EXPECT_TRUE(r.ExtraHeaders.empty());
  EXPECT_TRUE(r.FormFields.empty());
  EXPECT_TRUE(r.HugeFields.empty());
  EXPECT_TRUE(r.FileFields.empty());
  EXPECT_THAT(opened_, ElementsAre(output_));
}

TEST_F(ProfileRequestTest, ConvertsFlagsPortAndOffset) {
  struct Case {
    const char* cgi;
    const char* system;
    bool keep_alive;
    std::int32_t port;
    std::int64_t offset;
    bool debug;
  };
  // Each row puts `cgi` into [CGI] and `system` into [System]. A key that a row leaves out must
  // come back as its default, which is why most rows expect a port of -1 and an offset of 0.
  const Case cases[] = {
      // Only an upper-case Y is true.
      {"Request Keep-Alive=yes\r\n", "Debug Mode=yes\r\n", false, -1, 0, false},
      {"Request Keep-Alive=Y\r\n", "Debug Mode=Yes\r\n", true, -1, 0, true},
      // A port above the 16-bit signed range is an ordinary port.
      {"Server Port=65535\r\n", "", false, 65535, 0, false},
      {"Server Port=40000\r\n", "", false, 40000, 0, false},
      // The offset is the number at the start, 0 without one.
      {"", "GMT Offset=3600 (CET)\r\n", false, -1, 3600, false},
      {"", "GMT Offset=CET\r\n", false, -1, 0, false},
  };
  for (const Case& c : cases) {
    CgiRequest r;
    // Text without a leading number in "GMT Offset" does not fail the request, unlike a malformed
    // "Server Port": the "CET" row still has to return ok.
    ASSERT_TRUE(Read(Profile(c.cgi, c.system), &r).ok()) << c.cgi;
    EXPECT_EQ(r.request_keep_alive, c.keep_alive) << c.cgi;
    EXPECT_EQ(r.server_port, c.port) << c.cgi;
    EXPECT_EQ(r.gmt_offset_seconds, c.offset) << c.system;
    EXPECT_EQ(r.debug_mode, c.debug) << c.system;
  }
}

TEST_F(ProfileRequestTest, NumberThatIsNotANumberFailsAfterTheOutputIsOpen) {
  // The last row is made of digits only but is far above 2147483647, the largest 32-bit signed
  // value, so it must be reported as an overflow and not as a type mismatch.
  const struct {
    const char* cgi;
    long number;
    const char* named;
  } cases[] = {
      {"Content Length=twelve\r\n", platform::kTypeMismatch, "Content Length \"twelve\""},
      {"Server Port=http\r\n", platform::kTypeMismatch, "Server Port \"http\""},
      {"Server Port=99999999999\r\n", platform::kOverflow, "Server Port \"99999999999\""},
  };
  for (const auto& c : cases) {
    // All rows share one fixture, so paths recorded for the row before would otherwise make the
    // ElementsAre check below see two elements.
    opened_.clear();
    CgiRequest r;
    const Status status = Read(Profile(c.cgi, "[Form Literal]\r\ndZoeken=cat\r\n"), &r);
    EXPECT_EQ(status.number(), c.number) << c.cgi;
    EXPECT_THAT(status.description(), HasSubstr(c.named));
    // The response file is open, so the error response can still be written.
    EXPECT_THAT(opened_, ElementsAre(output_)) << c.cgi;
  }
}

TEST_F(ProfileRequestTest, OutputThatCannotBeOpenedStopsTheReading) {
  CgiRequest r;
  // Calls ReadProfileRequest directly because the opener in Read cannot fail.
  const Status status = ReadProfileRequest(
      IniProfile::Parse(Profile("", "GMT Offset=-18000\r\n"
                                    "[Form Literal]\r\ndZoeken=cat\r\n")),
      [](const std::string& path) {
        // EISDIR is what opening a folder for writing gives; ErrnoStatus turns it into the
        // path/file access error expected below.
        return platform::ErrnoStatus("open " + path, EISDIR);
      },
      &r);
  EXPECT_EQ(status.number(), platform::kPathFileAccessError);
  EXPECT_THAT(status.description(), HasSubstr(output_));
  // The profile does hold -18000, so a 0 here shows that "GMT Offset" is read after "Output File"
  // and was never reached.
  EXPECT_EQ(r.gmt_offset_seconds, 0);
  EXPECT_TRUE(r.FormFields.empty());
}

TEST_F(ProfileRequestTest, ListsStopAtTheirMaximum) {
  folder_.Write("ext.txt", "external");
  // The file holds the 8 bytes of "external", so the stated length covers it completely.
  const std::string external = folder_.File("ext.txt") + " 8";
  // Every list gets more entries than it may keep: 101 against a limit of 100, 17 against 16, and
  // 60 + 60 = 120 for the limit that literal and external fields share. The surplus must be
  // dropped while the request still succeeds.
  const std::string text = Profile("", Entries("Accept", 101, "type", "Yes") +
                                           Entries("Extra Headers", 101, "X-H", "v") +
                                           Entries("Form Literal", 60, "lit", "l") +
                                           Entries("Form External", 60, "ext", external) +
                                           Entries("Form Huge", 101, "huge", "0 10") +
                                           Entries("Form File", 17, "file", "[a] 1 t e [b]"));
  CgiRequest r;
  ASSERT_TRUE(Read(text, &r).ok());
  EXPECT_EQ(r.AcceptTypes.size(), 100u);
  EXPECT_EQ(r.ExtraHeaders.size(), 100u);
  // Literal and external fields share one limit of 100; literals come first.
  ASSERT_EQ(r.FormFields.size(), 100u);
  // The 60 literals take indexes 0 to 59. That leaves room for 40 external fields, ext0 to ext39,
  // at indexes 60 to 99.
  EXPECT_EQ(r.FormFields[59], (NamedValue{"lit59", "l"}));
  EXPECT_EQ(r.FormFields[60], (NamedValue{"ext0", "external"}));
  EXPECT_EQ(r.FormFields[99].name, "ext39");
  EXPECT_EQ(r.HugeFields.size(), 100u);
  EXPECT_EQ(r.FileFields.size(), 16u);
  // The entries kept are the first ones: numbering starts at 0, so the hundredth is type99 and
  // type100 is the one dropped.
  EXPECT_EQ(r.AcceptTypes.back().name, "type99");
}

TEST_F(ProfileRequestTest, FormExternalReadsExactlyTheStatedBytes) {
  using namespace std::string_literals;
  // The s suffix makes this a std::string with its full length; as a plain C string it would end
  // at the embedded NUL and the file would be too short for the test.
  folder_.Write("field.txt", "line one\r\nline\0two\r\nand more after the length"s);
  folder_.Write("with space/field.txt", "spaced");
  // The length 19 counts 8 for "line one", 2 for the line break, 4 for "line", 1 for the NUL, 3
  // for "two" and 1 for the carriage return. The read thus ends in the middle of a line break,
  // which shows that bytes are neither translated nor completed to a whole line. In the last entry
  // the path contains a space, so the length has to be taken from after the last space.
  const std::string text = Profile(
      "", "[Form External]\r\n"
          "long=" + folder_.File("field.txt") + " 19\r\n"
          "empty=" + folder_.File("field.txt") + " 0\r\n"
          "spaced=" + folder_.File("with space/field.txt") + " 6\r\n");
  CgiRequest r;
  ASSERT_TRUE(Read(text, &r).ok());
  EXPECT_THAT(r.FormFields, ElementsAre(NamedValue{"long", "line one\r\nline\0two\r"s},
                                        NamedValue{"empty", ""},
                                        NamedValue{"spaced", "spaced"}));
}

TEST_F(ProfileRequestTest, FormExternalFileThatFailsToReadFailsTheRequestNamingIt) {
  folder_.Write("a.txt", "first");
  folder_.Write("b.txt", "second");
  const std::string text = Profile("", "[Form External]\r\n"
                                       "a=" + folder_.File("a.txt") + " 5\r\n"
                                       "b=" + folder_.File("b.txt") + " 6\r\n");
  testing::FaultyFileSystem faulty;
  // Reads are counted across files: the first one, for a.txt, succeeds and the second, for b.txt,
  // fails.
  faulty.FailReadsFrom(2);  // the medium goes bad under the second file
  CgiRequest r;
  const Status status = Read(text, &r, faulty);
  EXPECT_EQ(status.number(), platform::kDeviceIoError);
  EXPECT_EQ(status.description(), "read " + folder_.File("b.txt") + ": Input/output error");
  // The field read before the failure stays in the request, and the failing one leaves no
  // half-filled entry behind.
  EXPECT_THAT(r.FormFields, ElementsAre(NamedValue{"a", "first"}));
}

TEST_F(ProfileRequestTest, ListEntryWithoutItsFormFailsTheRequest) {
  // Three bytes, one fewer than the length 4 stated in the first row, which must therefore run
  // past the end of the file.
  folder_.Write("short.txt", "abc");
  std::filesystem::create_directory(folder_.path() / "folder");
  // The numbers separate three kinds of trouble. A file problem keeps its own number, a piece that
  // is not numeric ("three", "x", "lots", "ten") is a type mismatch, and an entry with missing
  // pieces or an unclosed bracket is an invalid procedure call. A length of -1 belongs to the last
  // kind: it converts well but is out of range.
  const struct {
    std::string section;
    long number;
    std::string named;
  } cases[] = {
      {"[Form External]\r\nf=" + folder_.File("short.txt") + " 4\r\n", platform::kInputPastEndOfFile,
       folder_.File("short.txt")},
      {"[Form External]\r\nf=" + folder_.File("missing.txt") + " 1\r\n", platform::kFileNotFound,
       folder_.File("missing.txt")},
      {"[Form External]\r\nf=" + folder_.File("folder") + " 1\r\n", platform::kPathFileAccessError,
       folder_.File("folder")},
      {"[Form External]\r\nf=nospace\r\n", platform::kInvalidProcedureCall, "f=nospace"},
      {"[Form External]\r\nf=" + folder_.File("short.txt") + " three\r\n", platform::kTypeMismatch,
       "three"},
      {"[Form External]\r\nf=" + folder_.File("short.txt") + " -1\r\n", platform::kInvalidProcedureCall,
       "f="},
      {"[Form Huge]\r\nh=1024\r\n", platform::kInvalidProcedureCall, "h=1024"},
      {"[Form Huge]\r\nh=x 10\r\n", platform::kTypeMismatch, "offset"},
      {"[Form Huge]\r\nh=0 lots\r\n", platform::kTypeMismatch, "length"},
      {"[Form File]\r\nu=[a] 10 text/plain\r\n", platform::kInvalidProcedureCall, "u=[a] 10 text/plain"},
      {"[Form File]\r\nu=[unclosed 10 t e [n]\r\n", platform::kInvalidProcedureCall, "u="},
      {"[Form File]\r\nu=[a] ten t e [n]\r\n", platform::kTypeMismatch, "ten"},
  };
  for (const auto& c : cases) {
    CgiRequest r;
    const Status status = Read(Profile("", c.section), &r);
    EXPECT_EQ(status.number(), c.number) << c.section << status.description();
    EXPECT_THAT(status.description(), HasSubstr(c.named)) << c.section;
  }
}

TEST_F(ProfileRequestTest, FormFileKeepsSpacesInsideBrackets) {
  CgiRequest r;
  // Spaces separate the five pieces of an entry except inside brackets. Entry b shows that
  // brackets are optional for names without spaces, and entry c that an empty pair gives an empty
  // file name without failing.
  ASSERT_TRUE(Read(Profile("", "[Form File]\r\n"
                               "a=[/tmp/up load.tmp] 12 image/png base64 [my photo.png]\r\n"
                               "b=/tmp/x.tmp 0 text/plain binary notes.txt\r\n"
                               "c=[/tmp/y.tmp] 5 text/plain binary []\r\n"),
                   &r)
                  .ok());
  EXPECT_THAT(r.FileFields,
              ElementsAre(FileField{"a", "/tmp/up load.tmp", 12, "image/png", "base64",
                                    "my photo.png"},
                          FileField{"b", "/tmp/x.tmp", 0, "text/plain", "binary", "notes.txt"},
                          FileField{"c", "/tmp/y.tmp", 5, "text/plain", "binary", ""}));
}

TEST_F(ProfileRequestTest, KeyListCutByTheBufferFailsUnlessTheLimitComesFirst) {
  // 90 names of 46 or 47 characters need 4310 characters with their NULs:
  // the list is cut inside the 86th name, before the limit of 100 is reached.
  const std::string long_names = Entries("Form Literal", 90, std::string(45, 'n'), "v");
  CgiRequest cut;
  const Status status = Read(Profile("", long_names), &cut);
  EXPECT_EQ(status.number(), platform::kInvalidProcedureCall);
  EXPECT_THAT(status.description(), HasSubstr("[Form Literal]"));
  EXPECT_THAT(status.description(), HasSubstr("4096"));

  // 500 short names are cut too, but the first 100 lie well inside the cut.
  CgiRequest limited;
  // The 500 names need 10 * 7 + 90 * 8 + 400 * 9 = 4390 characters, so this list is cut as well.
  // The first 100 end at character 790, and the limit is reached before the cut could matter.
  ASSERT_TRUE(Read(Profile("", Entries("Form Literal", 500, "field", "v")), &limited).ok());
  EXPECT_EQ(limited.FormFields.size(), 100u);
}

}  // namespace
}  // namespace quorvel
