#include "platform/ini_profile.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::testing::HasSubstr;

constexpr char kProfile[] =
    "; written by the web server\r\n"
    "stray=before any section\r\n"
    "[CGI]\r\n"
    "Request Method=POST\r\n"
    "  Logical Path  =  /search  \r\n"
    "Executable Path=/cgi-bin/CGIQuorvel\r\n"
    "Empty=\r\n"
    "Equation=a=b\r\n"
    "no equals sign here\r\n"
    "=nameless\r\n"
    "\r\n"
    "[ System ]\n"
    "Output File=C:\\out.htm\n"
    "GMT Offset=\t-18000\t\n"
    "[Form Literal]\r"
    "dZoeken= cat dog \r"
    "exactmatch=false\r"
    "dZoeken=second\r"
    "[cgi]\n"
    "Request Method=GET\n";

struct ValueCase {
  const char* section;
  const char* key;
  const char* value;
};

constexpr ValueCase kValueCases[] = {
    // Names compare without case; blanks around names and values go.
    {"CGI", "Request Method", "POST"},
    {"cgi", "REQUEST METHOD", "POST"},
    {"CGI", "logical path", "/search"},
    {"system", "Output File", "C:\\out.htm"},
    {"System", "GMT Offset", "-18000"},
    // Inner blanks of a value stay; only the first "=" splits.
    {"Form Literal", "dZoeken", "cat dog"},
    {"CGI", "Equation", "a=b"},
    // The first of two equal keys, and the first of two equal sections, answers.
    {"Form Literal", "exactmatch", "false"},
    // Missing and empty answer "".
    {"CGI", "Empty", ""},
    {"CGI", "Referer", ""},
    {"Accept", "text/html", ""},
    {"CGI", "no equals sign here", ""},
    // A key line before the first section belongs to no section.
    {"", "stray", ""},
};

TEST(IniProfileTest, ReadsValuesAsTheProfileFunctionDoes) {
  const IniProfile profile = IniProfile::Parse(kProfile);
  for (const ValueCase& c : kValueCases) {
    EXPECT_EQ(profile.GetString(c.section, c.key), c.value)
        << "[" << c.section << "] " << c.key;
  }
}

TEST(IniProfileTest, KeyListNamesEveryKeyLineEachFollowedByNul) {
  const IniProfile profile = IniProfile::Parse(kProfile);
  using namespace std::string_literals;
  EXPECT_EQ(profile.GetString("form literal", ""), "dZoeken\0exactmatch\0dZoeken\0"s);
  EXPECT_EQ(profile.GetString("CGI", ""),
            "Request Method\0Logical Path\0Executable Path\0Empty\0Equation\0"s);
  EXPECT_EQ(profile.GetString("Accept", ""), "");
  EXPECT_EQ(IniProfile().GetString("CGI", ""), "");
}

TEST(IniProfileTest, LongValueIsCutToTheBuffer) {
  const std::string long_value(5000, 'x');
  const IniProfile profile = IniProfile::Parse("[S]\nk=" + long_value + "\n");
  EXPECT_EQ(profile.GetString("S", "k"), std::string(4095, 'x'));
  EXPECT_EQ(profile.GetString("S", "k", 10), std::string(9, 'x'));
  const std::string fitting(4095, 'y');
  EXPECT_EQ(IniProfile::Parse("[S]\nk=" + fitting).GetString("S", "k"), fitting);
}

// The list of names plus the platform's closing NUL must fit the buffer; a
// list that does not is cut, and the cut never ends in a NUL.
struct KeyListCase {
  const char* label;
  std::vector<std::string> names;
  std::size_t buffer_size;
  std::string expected;
};

TEST(IniProfileTest, KeyListThatDoesNotFitIsCutSoTheLastNameLacksItsNul) {
  using namespace std::string_literals;
  const KeyListCase cases[] = {
      // "ab\0cd\0" plus the closing NUL needs 7.
      {"fits exactly", {"ab", "cd"}, 7, "ab\0cd\0"s},
      {"one short: cut inside the last name", {"ab", "cd"}, 6, "ab\0c"s},
      {"cut just after a NUL drops that NUL", {"ab", "cd"}, 5, "ab"s},
      {"cut inside the first name", {"abcdef"}, 5, "abc"s},
  };
  for (const KeyListCase& c : cases) {
    std::string text = "[S]\n";
    for (const std::string& name : c.names) text += name + "=1\n";
    EXPECT_EQ(IniProfile::Parse(text).GetString("S", "", c.buffer_size), c.expected) << c.label;
  }

  // At the real buffer size: 500 names of 9 characters + NUL need 5001.
  std::string text = "[Form Literal]\n";
  for (int i = 0; i < 500; ++i) text += "field" + std::to_string(1000 + i) + "=v\n";
  const std::string list = IniProfile::Parse(text).GetString("Form Literal", "");
  EXPECT_EQ(list.size(), 4094u);
  EXPECT_NE(list.back(), '\0');
}

TEST(IniProfileTest, LoadReadsTheFileAndReportsOneThatCannotBeRead) {
  testing::TempFolder folder("ini");
  folder.Write("request.ini", "[CGI]\r\nRequest Method=GET\r\n");
  IniProfile profile;
  ASSERT_TRUE(IniProfile::Load(folder.File("request.ini"), &profile).ok());
  EXPECT_EQ(profile.GetString("CGI", "Request Method"), "GET");

  const Status missing = IniProfile::Load(folder.File("missing.ini"), &profile);
  EXPECT_FALSE(missing.ok());
  EXPECT_THAT(missing.description(), HasSubstr(folder.File("missing.ini")));
  // A folder where the file should be fails on reading.
  std::filesystem::create_directory(folder.path() / "dir.ini");
  EXPECT_FALSE(IniProfile::Load(folder.File("dir.ini"), &profile).ok());
  // A failed load leaves the profile as it was.
  EXPECT_EQ(profile.GetString("CGI", "Request Method"), "GET");
}

// Found by fuzzing: a key name holding a NUL split into several names in the
// key list, and a list cut inside those NULs ended in one and looked whole,
// so the names after the cut were lost without a sign.
TEST(IniProfileTest, KeyWithANulInItsNameIsSkippedSoACutListStaysRecognisable) {
  using namespace std::string_literals;
  const IniProfile profile =
      IniProfile::Parse("[Extra Headers]\nC\0\0\0\0n=Keep-Alive\nHost=x\n"s);
  EXPECT_EQ(profile.GetString("Extra Headers", ""), "Host\0"s);
  EXPECT_EQ(profile.GetString("Extra Headers", "Host"), "x");

  std::string text = "[S]\n";
  for (int i = 0; i < 40; ++i) text += "k\0\0\0"s + std::to_string(i) + "=v\n";
  text += "last=v\n";
  EXPECT_EQ(IniProfile::Parse(text).GetString("S", ""), "last\0"s);
  // Cut: the one name left lacks its NUL, as every cut list does.
  EXPECT_EQ(IniProfile::Parse(text).GetString("S", "", 5), "las");
}

}  // namespace
}  // namespace quorvel::platform
