#include "platform/ascii_text.h"

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(AsciiTextTest, OnlyAToZAreLettersAndOnlyTheyFold) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const bool upper = i >= 'A' && i <= 'Z';
    const bool lower = i >= 'a' && i <= 'z';
    EXPECT_EQ(IsAsciiLetter(c), upper || lower) << "byte " << i;
    EXPECT_EQ(FoldCase(c), upper ? static_cast<char>(i + 32) : c) << "byte " << i;
    EXPECT_EQ(UpperCase(c), lower ? static_cast<char>(i - 32) : c) << "byte " << i;
  }
}

TEST(AsciiTextTest, FoldsWholeTextsByteForByte) {
  EXPECT_EQ(FoldCase(std::string_view("HeLLo, WORLD 42")), "hello, world 42");
  EXPECT_EQ(UpperCase(std::string_view("search?q=Caf\xC3\xA9")), "SEARCH?Q=CAF\xC3\xA9");
  std::string reused = "a much longer text than the next one";
  FoldCaseInto("ABC", &reused);
  EXPECT_EQ(reused, "abc");
  // Texts are folded eight bytes at a time: every byte value at every place
  // of such a block and of the tail after the last one, next to its
  // neighbours in value ('@' and '[' around A to Z, bytes of 0x80 and up).
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  for (std::size_t shift = 0; shift < 9; ++shift) {
    const std::string text = std::string(shift, 'Q') + every + every.substr(0, shift);
    std::string expected = text;
    for (char& c : expected) c = FoldCase(c);
    FoldCaseInto(text, &reused);
    EXPECT_EQ(reused, expected) << "shifted by " << shift;
  }
}

struct CompareCase {
  const char* a;
  const char* b;
  int order;  // sign of a against b
};

constexpr CompareCase kCompareCases[] = {
    // Case of A to Z does not count.
    {"Hello", "hELLO", 0},
    {"", "", 0},
    {"index", "INDEX", 0},
    // A prefix sorts first.
    {"ind", "index", -1},
    {"", "a", -1},
    // Folded letters sort after "[" to "`", which lie between Z and a.
    {"Z", "_", 1},
    {"_", "a", -1},
    {"[", "B", -1},
    // Bytes of 0x80 and up compare unsigned, after every ASCII byte, and keep
    // their case: only A to Z fold.
    {"\xC3\xA9", "z", 1},
    {"\xC3\x89", "\xC3\xA9", -1},
    {"caf\xC3\xA9", "CAF\xC3\xA9", 0},
    // Digits and punctuation are themselves.
    {"a1", "A2", -1},
    {"a-b", "A_B", -1},
};

// The one definition is the database's: SQLite's NOCASE gives every row the
// same answer.
int SqliteNoCase(const std::string& a, const std::string& b) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT CASE WHEN ?1 < ?2 COLLATE NOCASE THEN -1 "
                               "WHEN ?1 = ?2 COLLATE NOCASE THEN 0 ELSE 1 END",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(stmt, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const int order = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return order;
}

TEST(AsciiTextTest, ComparesAsTheDatabaseCompares) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(std::string("\"") + c.a + "\" against \"" + c.b + '"');
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.order);
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.order);
    EXPECT_EQ(SqliteNoCase(c.a, c.b), c.order);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.order == 0);
    EXPECT_EQ(LessNoCase(c.a, c.b), c.order < 0);
  }
}

TEST(AsciiTextTest, StartsWithNoCaseNeedsTheWholePrefix) {
  EXPECT_TRUE(StartsWithNoCase("DWORD:0000000a", "dword:"));
  EXPECT_TRUE(StartsWithNoCase("hex", "HEX"));
  EXPECT_TRUE(StartsWithNoCase("anything", ""));
  EXPECT_FALSE(StartsWithNoCase("he", "hex"));
  EXPECT_FALSE(StartsWithNoCase("h\xC3\xA9x", "H\xC3\x89X"));
}

TEST(AsciiTextTest, HexDigitValueKnowsOnlyTheSixteenDigitsOfEitherCase) {
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    EXPECT_EQ(HexDigitValue(byte), want) << "byte " << c;
    EXPECT_EQ(IsAsciiDigit(byte), c >= '0' && c <= '9') << "byte " << c;
    EXPECT_EQ(IsAsciiUpper(byte), c >= 'A' && c <= 'Z') << "byte " << c;
    EXPECT_EQ(IsAsciiLower(byte), c >= 'a' && c <= 'z') << "byte " << c;
  }
}

struct TrimCase {
  std::string_view text;
  std::string_view set;
  std::string_view start, end, both;
};

constexpr TrimCase kTrimCases[] = {
    {"", kBlanks, "", "", ""},
    {" \t ", kBlanks, "", "", ""},
    {" \ta b\t ", kBlanks, "a b\t ", " \ta b", "a b"},
    {"\ta\t", kSpace, "\ta\t", "\ta\t", "\ta\t"},
    {"  a  ", kSpace, "a  ", "  a", "a"},
    {"\r\n\v\f x \r\n", kWhiteSpace, "x \r\n", "\r\n\v\f x", "x"},
    // Bytes of 0x80 and up are never white space, whatever the locale.
    {"\xA0x\xA0", kWhiteSpace, "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
};

TEST(AsciiTextTest, TrimTakesOffOnlyTheBytesOfItsSet) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(std::string("\"") + std::string(c.text) + '"');
    EXPECT_EQ(TrimStart(c.text, c.set), c.start);
    EXPECT_EQ(TrimEnd(c.text, c.set), c.end);
    EXPECT_EQ(Trim(c.text, c.set), c.both);
  }
}

}  // namespace
}  // namespace quorvel::platform
