/*
 * Checks the parser, the writer and the key lookups of RegFile against each other and against
 * fixed texts. Tables of cases drive most of it: readable texts with the value to find, damaged
 * texts with the line and reason to report, and values to send through FormatRegFile and
 * ParseRegFile and back. Lookup joins FindKey and FindValue into one result the tables can
 * compare. The remaining tests cover layout, line width, comments, spelling and key paths on small
 * files built by hand.
 */
#include "platform/reg_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::platform {

// GoogleTest finds PrintTo through the namespace of the argument's type, so it stands outside the
// unnamed namespace below. It makes a failed comparison show type and data instead of raw bytes.
void PrintTo(const RegistryValue& value, std::ostream* out) {
  switch (value.type) {
    case RegistryType::kString:
      *out << "REG_SZ \"" << value.text << '"';
      return;
    case RegistryType::kExpandString:
      *out << "REG_EXPAND_SZ \"" << value.text << '"';
      return;
    case RegistryType::kDword:
      *out << "REG_DWORD " << value.dword;
      return;
  }
}

namespace {

using ::testing::HasSubstr;
using namespace std::literals;

constexpr char kRoot[] = "HKEY_CURRENT_USER";

// Builds the value by hand, type and text without a terminating NUL, just as the parser does for
// hex(2).
RegistryValue Expand(std::string text) {
  RegistryValue value;
  value.type = RegistryType::kExpandString;
  value.text = std::move(text);
  return value;
}

// A missing section and a missing value both give std::nullopt. The value is copied out, so the
// result does not depend on `file` staying alive.
std::optional<RegistryValue> Lookup(const RegFile& file, std::string_view key,
                                    std::string_view name) {
  const RegFileKey* section = file.FindKey(key);
  if (section == nullptr) return std::nullopt;
  const RegistryValue* value = FindValue(*section, name);
  return value ? std::optional<RegistryValue>(*value) : std::nullopt;
}

// `text` is a C string and so cannot hold a NUL; texts that need one are in the damage table. An
// unset `expected` means the lookup must find nothing although the text itself is readable.
struct ReadCase {
  const char* text;
  const char* key;
  const char* name;
  std::optional<RegistryValue> expected;
};

const ReadCase kReadCases[] = {
    // Text values: only \\ and \" are escapes; other backslashes stand.
    {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"plain\"\n", "A", "v",
     RegistryValue::String("plain")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"C:\\\\dir\\\\ \\\"q\\\"\"\n", "A", "v",
     RegistryValue::String("C:\\dir\\ \"q\"")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\\nb\"\n", "A", "v",
     RegistryValue::String("a\\nb")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"\"\n", "A", "v", RegistryValue::String("")},
    // The default value is "@"; a quoted name may hold "=" and escapes.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n@=\"dflt\"\n", "A", "", RegistryValue::String("dflt")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a=\\\"b\\\"\"=\"x\"\n", "A", "a=\"b\"",
     RegistryValue::String("x")},
    // dword: one to eight hex digits, either case.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"n\"=dword:0000000a\n", "A", "n",
     RegistryValue::Dword(10)},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"n\"=DWORD:FFFFFFFF\n", "A", "n",
     RegistryValue::Dword(0xFFFFFFFFu)},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"n\"=dword:1\n", "A", "n", RegistryValue::Dword(1)},
    // hex(2) is REG_EXPAND_SZ bytes with their NUL, also over continued lines.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"e\"=hex(2):25,54,4d,50,25,00\n", "A", "e",
     Expand("%TMP%")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"e\"=hex(2):41,42,\\\n  43,00\n", "A", "e",
     Expand("ABC")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"e\"=hex(2):\n", "A", "e", Expand("")},
    // hex(1) is REG_SZ, hex(4) a dword in little-endian bytes.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"s\"=hex(1):61,0a,62,00\n", "A", "s",
     RegistryValue::String("a\nb")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"d\"=hex(4):0a,01,00,00\n", "A", "d",
     RegistryValue::Dword(266)},
    // Key and value names compare without regard to case.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Acme]\n\"MaxDepth\"=\"3\"\n", "SOFTWARE\\acme",
     "maxdepth", RegistryValue::String("3")},
    {"REGEDIT4\n[hkey_current_user\\A]\n\"v\"=\"x\"\n", "a", "V", RegistryValue::String("x")},
    // CRLF line ends, blanks around "=", a byte-order mark and comments are read.
    {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"crlf\"\r\n", "A", "v",
     RegistryValue::String("crlf")},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n  \"v\" = \"x\"  \n", "A", "v", RegistryValue::String("x")},
    {"\xEF\xBB\xBFREGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n", "A", "v",
     RegistryValue::String("x")},
    {"REGEDIT4\n; note\n[HKEY_CURRENT_USER\\A]\n; note\n\"v\"=\"x\"\n", "A", "v",
     RegistryValue::String("x")},
    // Two sections of one key merge; a value named twice keeps the last data.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n[HKEY_CURRENT_USER\\B]\n"
     "[HKEY_CURRENT_USER\\a]\n\"V\"=\"2\"\n",
     "A", "v", RegistryValue::String("2")},
    // The root key itself may hold values.
    {"REGEDIT4\n[HKEY_CURRENT_USER]\n\"v\"=\"top\"\n", "", "v", RegistryValue::String("top")},
    // Missing key, missing value, and a value asked for in the wrong key.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n", "B", "v", std::nullopt},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n", "A", "w", std::nullopt},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\A\\B]\n\"v\"=\"x\"\n", "A", "v", std::nullopt},
    {"", "A", "v", std::nullopt},
};

// Each text must parse without a single problem, also where the value asked for is absent; the
// empty text passes because it has no first line to check.
TEST(ParseRegFileTest, ReadsEveryValueForm) {
  for (const ReadCase& c : kReadCases) {
    const RegFile file = ParseRegFile(c.text, kRoot);
    // The streamed message is evaluated only when the check fails, which is when `problems` has a
    // front element.
    EXPECT_TRUE(file.problems.empty())
        << "text \"" << c.text << "\": line " << file.problems.front().line << ": "
        << file.problems.front().reason;
    EXPECT_EQ(Lookup(file, c.key, c.name), c.expected)
        << "text \"" << c.text << "\", key \"" << c.key << "\", name \"" << c.name << '"';
  }
}

// A string_view, unlike the pointer in ReadCase, because two cases contain a NUL and are written
// with the sv suffix to keep their full length.
struct DamageCase {
  std::string_view text;
  int problem_line;
  const char* reason;  // part of the reported reason
};

// Every damaged file still reads "good"="kept" from [HKEY_CURRENT_USER\Ok].
const DamageCase kDamageCases[] = {
    // A file cut off inside a value.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"cut\"=\"tex", 4, "closing quote"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"cut", 4, "closing quote"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"e\"=hex(2):41,\\\n", 4,
     "cut off"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"e\"=hex(2):41,", 4, "list of bytes"},
    // A section without its closing bracket: its values cannot be placed.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n[HKEY_CURRENT_USER\\Broken\n"
     "\"lost\"=\"x\"\n",
     4, "closing bracket"},
    // Lines that are not values.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\nthis is not a value\n", 4,
     "not a section"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"v\"\n", 4, "\"=\""},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"v\"=\"a\"b\"\n", 4,
     "after the closing quote"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"v\"=text\n", 4, "not text"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"v\"=-\n", 4, "deletion"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"n\"=dword:123456789\n", 4,
     "dword"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"n\"=dword:12g4\n", 4, "dword"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"b\"=hex:01,02\n", 4,
     "not supported"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"b\"=hex(7):00,00\n", 4,
     "not supported"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"b\"=hex(2):4g\n", 4,
     "list of bytes"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"d\"=hex(4):01\n", 4, "4 bytes"},
    // Binary garbage.
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\x01\xff\x00\x7f garbage\n"sv, 4,
     "binary"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n\"v\"=\"a\0b\"\n"sv, 4, "binary"},
    // Sections that do not name a key of this root.
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=\"x\"\n[HKEY_CURRENT_USER\\Ok]\n"
     "\"good\"=\"kept\"\n",
     2, "outside HKEY_CURRENT_USER"},
    {"REGEDIT4\n[HKEY_CURRENT_USERX]\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n", 2,
     "outside"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\a\\\\b]\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n", 2,
     "empty key name"},
    // A value before any section, and a file that is not an export at all.
    {"REGEDIT4\n\"v\"=\"x\"\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n", 2,
     "outside any section"},
    {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n", 1,
     "REGEDIT4"},
    {"[HKEY_CURRENT_USER\\Ok]\n\"good\"=\"kept\"\n", 1, "REGEDIT4"},
};

// Only the first problem is compared, since one fault can cause more: the value under the section
// without its bracket is reported as well. The lookup at the end shows that reading went on past
// the fault, or had kept what came before it.
TEST(ParseRegFileTest, DamagedLinesAreReportedAndTheRestIsRead) {
  for (const DamageCase& c : kDamageCases) {
    const RegFile file = ParseRegFile(c.text, kRoot);
    ASSERT_FALSE(file.problems.empty()) << "text \"" << c.text << '"';
    EXPECT_EQ(file.problems.front().line, c.problem_line) << "text \"" << c.text << '"';
    EXPECT_THAT(file.problems.front().reason, HasSubstr(c.reason)) << "text \"" << c.text << '"';
    EXPECT_EQ(Lookup(file, "Ok", "good"), RegistryValue::String("kept"))
        << "text \"" << c.text << '"';
  }
}

// The four values differ in form so that cuts fall inside a quoted string, a dword, wrapped hex
// data and an escape sequence.
TEST(ParseRegFileTest, SurvivesEveryPrefixOfAFile) {
  // A file cut at any byte (a full disk, a copy broken off) never crashes the
  // parser, and what lies before the cut is still read.
  RegFile file;
  // The reference stays good through the calls below because no further key is created.
  RegFileKey& key = file.CreateKey("Software\\TORVAK\\Quorvel\\options");
  SetValue(key, "database", RegistryValue::String("/srv/index/"));
  SetValue(key, "n", RegistryValue::Dword(7));
  SetValue(key, "e", Expand(std::string(100, 'x')));
  SetValue(key, "", RegistryValue::String("q\"\\"));
  const std::string text = FormatRegFile(file, kRoot);
  // The searched text has 13 characters, 11 for the path plus the quote and the LF, so this is the
  // offset just past the line of the first value.
  const std::size_t database_line_end = text.find("/srv/index/\"\n") + 13;
  // Includes the cut at text.size(), the whole file. Earlier cuts have no expectation on the
  // content; they only need the parser to return.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const RegFile parsed = ParseRegFile(text.substr(0, cut), kRoot);
    if (cut >= database_line_end) {
      EXPECT_EQ(Lookup(parsed, "software\\torvak\\quorvel\\options", "database"),
                RegistryValue::String("/srv/index/"))
          << "cut at " << cut;
    }
  }
}

// The name is a std::string because one case builds its name from 200 repeated letters.
struct RoundTripCase {
  std::string name;
  RegistryValue value;
};

// The first text ends in a backslash, which has to be doubled or it would escape the closing
// quote. The outer blanks of the second survive because trimming happens outside the quotes.
const RoundTripCase kRoundTripCases[] = {
    // Text with the two escaped characters, blanks and 8-bit bytes.
    {"text", RegistryValue::String("C:\\Program Files\\\"Quorvel\"\\")},
    {"blanks", RegistryValue::String("  lead and trail  ")},
    {"ansi", RegistryValue::String("caf\xe9 \xff")},
    {"empty", RegistryValue::String("")},
    // Text the line format cannot hold goes out as hex(1) and comes back.
    {"lines", RegistryValue::String("one\r\ntwo\nthree\r")},
    {"nul", RegistryValue::String(std::string("a\0b", 3))},
    // Expandable text, short, empty and long enough to wrap.
    {"expand", Expand("%SystemRoot%\\system32")},
    {"expand-empty", Expand("")},
    {"expand-long", Expand(std::string(300, 'z') + "\\end")},
    // Dwords at both ends.
    {"zero", RegistryValue::Dword(0)},
    {"max", RegistryValue::Dword(0xFFFFFFFFu)},
    // The default value, and names with quotes, backslashes and "=".
    {"", RegistryValue::String("default")},
    {"we\"ird\\name=", RegistryValue::Dword(5)},
    {std::string(200, 'n'), Expand("long name wraps the hex line at once")},
};

// Compares twice: the value after one trip, and the text after a second formatting, which would
// also show a change in layout or order that the value alone hides.
TEST(FormatRegFileTest, EveryValueSurvivesARoundTrip) {
  for (const RoundTripCase& c : kRoundTripCases) {
    RegFile file;
    // Quotes and a closing bracket are written into the section line unescaped. The line then ends
    // in "]]", and the parser takes off just the last bracket, so the name keeps its own.
    SetValue(file.CreateKey("Software\\Round \"Trip\"\\Key]"), c.name, c.value);
    const std::string text = FormatRegFile(file, kRoot);
    const RegFile parsed = ParseRegFile(text, kRoot);
    EXPECT_TRUE(parsed.problems.empty()) << text;
    EXPECT_EQ(Lookup(parsed, "Software\\Round \"Trip\"\\Key]", c.name), c.value) << text;
    EXPECT_EQ(FormatRegFile(parsed, kRoot), text) << "name \"" << c.name << '"';
  }
}

// Creating one deep key writes a section for each of its three parents as well, parents first and
// each with a blank line after it.
TEST(FormatRegFileTest, WritesTheExportFormat) {
  RegFile file;
  RegFileKey& key = file.CreateKey("Software\\TORVAK\\Quorvel\\options");
  SetValue(key, "", RegistryValue::String("d"));
  SetValue(key, "text", RegistryValue::String("C:\\docs\\ \"x\""));
  SetValue(key, "count", RegistryValue::Dword(10));
  SetValue(key, "path", Expand("%TMP%"));
  EXPECT_EQ(FormatRegFile(file, kRoot),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\TORVAK]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n"
            "@=\"d\"\n"
            "\"text\"=\"C:\\\\docs\\\\ \\\"x\\\"\"\n"
            "\"count\"=dword:0000000a\n"
            "\"path\"=hex(2):25,54,4d,50,25,00\n"
            "\n");
}

// The 200 letters and their NUL make 201 bytes. The first line has 11 characters before the data
// and takes 21 bytes, the following ones take 24 each, so the value covers 9 lines.
TEST(FormatRegFileTest, LongHexDataIsWrappedWithinTheLineWidth) {
  RegFile file;
  SetValue(file.CreateKey("A"), "e", Expand(std::string(200, 'a')));
  const std::string text = FormatRegFile(file, kRoot);
  std::size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    // The text ends in LF, so find succeeds for every `start` inside it and the subtraction is
    // well defined.
    const std::size_t end = text.find('\n', start);
    // The bound is looser than the writer's own width of 76, which does not count the "\" added at
    // a break.
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
    ++lines;
  }
  // With the header, the section line and two blank ones there are 13 lines; the check just has to
  // rule out data that was not wrapped.
  EXPECT_GT(lines, 8);
}

// The two comments take different ways: the one before the first section goes to leading_comments,
// the other becomes an entry in front of "v" and must come back in front of it.
TEST(FormatRegFileTest, CommentsAreKeptThroughARewrite) {
  const RegFile parsed = ParseRegFile(
      "REGEDIT4\n; the site's options\n\n[HKEY_CURRENT_USER\\A]\n; hand-edited\n\"v\"=\"x\"\n",
      kRoot);
  ASSERT_TRUE(parsed.problems.empty());
  const std::string text = FormatRegFile(parsed, kRoot);
  EXPECT_THAT(text, HasSubstr("; the site's options\n"));
  EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\A]\n; hand-edited\n\"v\"=\"x\"\n"));
}

// The first CreateKey finds the parsed section under another spelling and adds nothing. The second
// takes the parents' spelling from the path of that section and adds "New" alone, which is why two
// keys are expected at the end.
TEST(RegFileTest, NamesKeepTheirFirstSpelling) {
  RegFile file = ParseRegFile(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n\"Database\"=\"a\"\n",
      kRoot);
  RegFileKey& key = file.CreateKey("SOFTWARE\\torvak\\quorvel\\OPTIONS");
  // Must come before the next CreateKey, which adds a key and may leave `key` dangling.
  SetValue(key, "DATABASE", RegistryValue::String("b"));
  SetValue(file.CreateKey("software\\TORVAK\\quorvel\\New"), "X", RegistryValue::String("c"));
  const std::string text = FormatRegFile(file, kRoot);
  EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n"
                              "\"Database\"=\"b\"\n"));
  EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\New]\n"));
  EXPECT_EQ(text.find("SOFTWARE"), std::string::npos);
  EXPECT_EQ(file.keys.size(), 2u) << text;
}

// None of the sections is "Software" or "Software\A" itself; both exist only as parts of longer
// paths.
TEST(RegFileTest, KeysOnThePathOfASectionExist) {
  const RegFile file = ParseRegFile(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\b]\n[HKEY_CURRENT_USER\\Software\\A\\deep]\n"
      "[HKEY_CURRENT_USER\\Other]\n",
      kRoot);
  EXPECT_TRUE(file.HasKey(""));
  EXPECT_TRUE(file.HasKey("software"));
  EXPECT_TRUE(file.HasKey("Software\\a"));
  // "Soft" and "Software\A\dee" are prefixes of real paths but end inside a name, so they must not
  // count as keys.
  EXPECT_FALSE(file.HasKey("Soft"));
  EXPECT_FALSE(file.HasKey("Software\\A\\dee"));
  // The file lists b before A, so the expected order comes from sorting. "Software" below appears
  // once although two sections start with it.
  EXPECT_EQ(file.SubKeyNames("SOFTWARE"), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(file.SubKeyNames(""), (std::vector<std::string>{"Other", "Software"}));
  EXPECT_TRUE(file.SubKeyNames("Other").empty());
}

// An unset `normal` means the path is refused, which differs from "", the valid path of the root.
struct KeyPathCase {
  const char* path;
  std::optional<std::string> normal;
};

const KeyPathCase kKeyPathCases[] = {
    // Leading and trailing backslashes are dropped.
    {"Software\\TORVAK\\", "Software\\TORVAK"},
    {"\\Software", "Software"},
    {"", ""},
    // An empty name inside, or a character a line cannot hold, is refused.
    {"a\\\\b", std::nullopt},
    {"a\nb", std::nullopt},
    {"a\rb", std::nullopt},
};

TEST(NormalizeKeyPathTest, FollowsThePathTable) {
  for (const KeyPathCase& c : kKeyPathCases) {
    EXPECT_EQ(NormalizeKeyPath(c.path), c.normal) << "path \"" << c.path << '"';
  }
  // Kept out of the table because its `path` is a C string, which would end at the NUL and pass as
  // "a".
  EXPECT_EQ(NormalizeKeyPath(std::string("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace quorvel::platform
