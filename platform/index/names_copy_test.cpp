#include "platform/index/names_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {
namespace {

using Names = std::vector<std::pair<std::int64_t, std::string>>;

CopyBytes ReaderOf(const std::string& packed) {
  return [&packed](std::size_t offset, std::size_t size, char* into) {
    if (offset > packed.size() || size > packed.size() - offset) return false;
    std::memcpy(into, packed.data() + offset, size);
    return true;
  };
}

// Every name the reader gives, and whether it ended on a fault.
Names ReadAll(const std::string& packed, bool* faulty) {
  NamesCopyReader reader(packed.size(), ReaderOf(packed));
  Names names;
  *faulty = !reader.Start();
  if (*faulty) return names;
  std::int64_t number = 0;
  std::string name;
  while (reader.Next(&number, &name)) names.emplace_back(number, name);
  *faulty = reader.Faulty();
  return names;
}

std::string Pack(const Names& names) {
  NamesCopyWriter writer;
  for (const auto& [number, name] : names) EXPECT_TRUE(writer.Add(number, name)) << name;
  return writer.Finish();
}

std::string LongName(char fill) { return "/site/" + std::string(200000, fill); }

// Names in order come back as they went in, whatever they share: long
// beginnings, none, names inside names, bytes above 0x7f and NULs, names
// longer than what a reader reads at once, numbers of every size.
TEST(NamesCopyTest, NamesInOrderComeBackAsTheyWentIn) {
  const struct {
    const char* what;
    Names names;
  } kCases[] = {
      {"none", {}},
      {"one empty name", {{1, ""}}},
      {"an empty name first", {{4, ""}, {2, "/a"}}},
      {"shared beginnings",
       {{3, "/site/a/index.htm"}, {1, "/site/a/index.html"}, {2, "/site/b.htm"}, {9, "/site/c"}}},
      {"nothing shared", {{1, "a"}, {2, "b"}, {3, "c"}}},
      {"a name inside the next", {{1, "/a"}, {2, "/a/"}, {3, "/a/b"}, {4, "/b"}}},
      {"bytes above 0x7f after ASCII", {{1, "/caf"}, {2, "/caf\xc3\xa9"}, {3, "/cag"}}},
      {"a NUL inside a name", {{1, std::string("/a\0b", 4)}, {2, std::string("/a\1", 3)}}},
      {"numbers of every size", {{1, "/a"}, {127, "/b"}, {128, "/c"}, {INT64_MAX, "/d"}}},
      {"names longer than a piece",
       {{5, LongName('a')}, {6, LongName('a') + "b"}, {7, LongName('b')}}},
  };
  for (const auto& c : kCases) {
    bool faulty = true;
    EXPECT_EQ(ReadAll(Pack(c.names), &faulty), c.names) << c.what;
    EXPECT_FALSE(faulty) << c.what;
  }
  // Front coding: many names of one folder take little more than their
  // own ends.
  Names folder;
  for (int i = 0; i < 1000; ++i) {
    folder.emplace_back(i + 1,
                        "/www/site/documents/reports/" + std::to_string(100000 + i) + ".htm");
  }
  EXPECT_LT(Pack(folder).size(), 1000u * 12);
}

// The writer refuses what no copy can hold in order, and keeps what it
// already holds.
TEST(NamesCopyTest, TheWriterRefusesNamesOutOfOrderAndNumbersBelowOne) {
  const struct {
    const char* what;
    std::int64_t number;
    std::string name;
  } kRefused[] = {
      {"the same name again", 2, "/b"},    {"a name below the last", 2, "/a"},
      {"a beginning of the last", 2, "/"}, {"number 0", 0, "/c"},
      {"a negative number", -5, "/c"},
  };
  for (const auto& c : kRefused) {
    NamesCopyWriter writer;
    ASSERT_TRUE(writer.Add(1, "/b"));
    EXPECT_FALSE(writer.Add(c.number, c.name)) << c.what;
    ASSERT_TRUE(writer.Add(3, "/c")) << c.what;
    bool faulty = true;
    EXPECT_EQ(ReadAll(writer.Finish(), &faulty), (Names{{1, "/b"}, {3, "/c"}})) << c.what;
    EXPECT_FALSE(faulty) << c.what;
  }
}

// Bytes that are not a whole copy in order are refused where they go
// wrong: every name given before is right, and the reader says the rest
// is to be read otherwise. It never reads outside the copy.
TEST(NamesCopyTest, BytesThatAreNotAWholeCopyEndOnAFaultAfterTheRightNames) {
  const Names names = {{1, "/a/x"}, {2, "/a/y"}, {300, "/b"}};
  const std::string good = Pack(names);
  // The bytes of each document: header 8, then number, shared, rest, bytes.
  ASSERT_EQ(good.size(), 8u + (3 + 4) + (3 + 1) + (4 + 1));
  const auto with = [&good](std::size_t at, std::string bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  const struct {
    const char* what;
    std::string bytes;
    std::size_t names_given;
  } kCases[] = {
      {"empty", "", 0},
      {"a header cut short", good.substr(0, 6), 0},
      {"another magic", with(0, "QVW1"), 0},
      {"cut inside the first name", good.substr(0, 12), 0},
      {"cut inside the last number", good.substr(0, good.size() - 4), 2},
      {"cut at the last byte", good.substr(0, good.size() - 1), 2},
      {"a byte after the last document", good + "x", 3},
      {"a count above the documents", with(4, std::string("\4", 1)), 3},
      {"a second name below the first", with(18, "w"), 1},
      {"a second name equal to the first", with(18, "x"), 1},
      {"more shared than the last name", with(16, std::string("\5", 1)), 1},
      {"a rest past the end", with(17, std::string("\x7f", 1)), 1},
      {"number 0", with(8, std::string("\0", 1)), 0},
      {"a number of eleven bytes", with(8, std::string(11, '\xff')), 0},
  };
  for (const auto& c : kCases) {
    bool faulty = false;
    const Names read = ReadAll(c.bytes, &faulty);
    EXPECT_TRUE(faulty) << c.what;
    EXPECT_EQ(read, Names(names.begin(), names.begin() + static_cast<long>(c.names_given)))
        << c.what;
  }
}

}  // namespace
}  // namespace quorvel::platform
