#include "indexer/core/line_reader.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/schema.h"
#include "indexer/core/line_rules.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::string> AllLines(const std::string& path, platform::Status* status = nullptr) {
  LineReader reader;
  std::vector<std::string> lines;
  platform::Status open = reader.Open(path);
  if (!open.ok()) {
    if (status != nullptr) *status = open;
    return lines;
  }
  std::string_view line;
  while (reader.Next(&line)) lines.emplace_back(line);
  if (status != nullptr) *status = reader.status();
  return lines;
}

struct LineCase {
  std::string content;
  std::vector<std::string> lines;
};

TEST(LineReaderTest, LinesEndAtCrLfOrCrLf) {
  const LineCase cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      // Mixed ends in one file; LF CR is two ends, CR LF is one.
      {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "", "e"}},
      // Empty lines are lines.
      {"\n\n", {"", ""}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r", {"", ""}},
      // NUL bytes are ordinary bytes.
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  testing::TempFolder folder;
  for (const LineCase& c : cases) {
    folder.Write("doc.txt", c.content);
    EXPECT_THAT(AllLines(folder.File("doc.txt")), ElementsAreArray(c.lines))
        << "content \"" << c.content << '"';
  }
}

TEST(LineReaderTest, LineEndsAcrossBlockBoundaries) {
  // CR as the last byte of one block and LF as the first of the next are one
  // line end; a line that crosses blocks comes out whole.
  const std::size_t block = LineReader::kBlockSize;
  std::string content(block - 1, 'x');
  content += "\r\nsecond";
  content += std::string(block, 'y');
  content += "\r";
  content += "\n";
  content += "last";
  testing::TempFolder folder;
  folder.Write("doc.txt", content);
  const std::vector<std::string> lines = AllLines(folder.File("doc.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(block - 1, 'x'));
  EXPECT_EQ(lines[1], "second" + std::string(block, 'y'));
  EXPECT_EQ(lines[2], "last");
}

TEST(LineReaderTest, TenMegabyteLineComesInBoundedPiecesThatJoinToIt) {
  std::string line;
  while (line.size() < 10 * 1024 * 1024) line += "word, ";
  testing::TempFolder folder;
  folder.Write("big.txt", "head\n" + line + "\ntail");
  const std::vector<std::string> lines = AllLines(folder.File("big.txt"));
  ASSERT_GT(lines.size(), 11u);
  EXPECT_EQ(lines.front(), "head");
  EXPECT_EQ(lines.back(), "tail");
  std::string joined;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), LineReader::kMaxPieceBytes);
    joined += lines[i];
  }
  EXPECT_TRUE(joined == line);
}

// A sparse file takes no disk space but reads as gigabytes of NULs without a
// line end: it must come in pieces, never as one line held whole.
TEST(LineReaderTest, SparseFileWithoutLineEndsComesInBoundedPieces) {
  testing::TempFolder folder;
  const std::string path = folder.File("sparse.htm");
  constexpr std::size_t kSize = 64 * 1024 * 1024;
  folder.Write("sparse.htm", "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize)), 0);
  LineReader reader;
  ASSERT_TRUE(reader.Open(path).ok());
  std::size_t total = 0;
  std::size_t pieces = 0;
  std::size_t longest = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    total += line.size();
    longest = std::max(longest, line.size());
    ++pieces;
  }
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(total, kSize);
  EXPECT_LE(longest, LineReader::kMaxPieceBytes);
  EXPECT_GE(pieces, kSize / LineReader::kMaxPieceBytes);
}

// The words of every line, cut from the whole lines of `content`.
std::vector<std::string> WordsOfLines(const std::string& content) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    CutWords(std::string_view(content).substr(start, end - start),
             [&](std::string_view word) { words.emplace_back(word); });
    start = end + 1;
  }
  return words;
}

struct PieceCase {
  const char* name;
  std::string content;
};

// Runs of letters of every length around the bound: a word of up to the
// longest stored length is never split, a longer run leaves no fragment in
// either piece, and whatever stands around them is cut as in a whole line.
TEST(LineReaderTest, PiecesOfALongLineGiveTheWordsOfTheWholeLine) {
  constexpr std::size_t kBound = LineReader::kMinPieceBytes;
  const std::string longest_word(schema::kMaxWordLength, 'k');
  const std::string too_long(schema::kMaxWordLength + 1, 'z');
  std::mt19937 random(7);
  std::string mixed;
  // Runs of 1 to 300 letters between separators of 1 to 3 bytes, in lines
  // of up to 20 KB: cuts fall everywhere, also across blocks.
  while (mixed.size() < 3 * LineReader::kBlockSize) {
    const std::size_t letters = 1 + random() % 300;
    for (std::size_t i = 0; i < letters; ++i) mixed += static_cast<char>('a' + random() % 26);
    for (std::size_t i = 1 + random() % 3; i > 0; --i) mixed += " ,\t\0<>/:"[random() % 9];
    if (random() % 200 == 0) mixed += random() % 2 ? "\r\n" : "\n";
  }
  const PieceCase cases[] = {
      {"prose", [] {
         std::string s;
         while (s.size() < 5000) s += "the quick brown fox jumps; ";
         return s;
       }()},
      {"longest words only", [&] {
         std::string s;
         for (int i = 0; i < 20; ++i) s += longest_word + (i % 2 ? "." : "");
         return s + "." + longest_word + "\n" + longest_word;
       }()},
      {"a run one letter too long at every cut", [&] {
         std::string s;
         for (int i = 0; i < 20; ++i) s += "ab " + too_long + " cd";
         return s;
       }()},
      {"a run of many bounds between words", "front " + std::string(10 * kBound, 'q') + " back\nnext"},
      {"nothing but letters", std::string(5 * kBound + 3, 'x') + "\nafter"},
      {"NULs", std::string(5 * kBound, '\0') + "word"},
      {"a line end just past the bound", std::string(kBound, 'a') + "\r\n" +
                                             std::string(kBound - 1, ' ') + "bc\rdone"},
      {"mixed", mixed},
  };
  testing::TempFolder folder;
  for (const PieceCase& c : cases) {
    folder.Write("doc.txt", c.content);
    LineReader reader(platform::FileSystem::Default(), kBound);
    ASSERT_TRUE(reader.Open(folder.File("doc.txt")).ok());
    std::vector<std::string> words;
    std::string_view piece;
    while (reader.Next(&piece)) {
      EXPECT_LE(piece.size(), kBound) << c.name;
      CutWords(piece, [&](std::string_view word) { words.emplace_back(word); });
    }
    EXPECT_TRUE(reader.status().ok()) << c.name;
    EXPECT_EQ(words, WordsOfLines(c.content)) << c.name;
  }
}

TEST(LineReaderTest, WhatCannotBeReadIsRefusedWithItsPath) {
  testing::TempFolder folder;
  platform::Status status;
  EXPECT_THAT(AllLines(folder.File("missing.txt"), &status), ElementsAre());
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("missing.txt"));

  // A folder where a document should be.
  folder.Write("dir.htm/inner.txt", "x");
  EXPECT_THAT(AllLines(folder.File("dir.htm"), &status), ElementsAre());
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("dir.htm"));

  // A pipe would wait for a writer forever; it is refused at once.
  ASSERT_EQ(::mkfifo(folder.File("pipe.txt").c_str(), 0644), 0);
  EXPECT_THAT(AllLines(folder.File("pipe.txt"), &status), ElementsAre());
  EXPECT_FALSE(status.ok());
}

TEST(LineReaderTest, ReadErrorEndsTheLinesAndIsReported) {
  testing::TempFolder folder("lines");
  // The first block holds whole lines and the start of one that the failed
  // second read would have finished.
  std::string content;
  while (content.size() < LineReader::kBlockSize) content += "line of text\n";
  const std::size_t whole_lines = LineReader::kBlockSize / 13;
  folder.Write("doc.htm", content);
  testing::FaultyFileSystem files;
  files.FailReadsFrom(2);  // EIO
  LineReader reader(files);
  ASSERT_TRUE(reader.Open(folder.File("doc.htm")).ok());
  std::size_t lines = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    EXPECT_EQ(line, "line of text");
    ++lines;
  }
  EXPECT_EQ(lines, whole_lines);
  EXPECT_EQ(reader.status().number(), platform::kDeviceIoError);
  EXPECT_THAT(reader.status().description(), HasSubstr("read " + folder.File("doc.htm")));
  // The reader stays at its end.
  EXPECT_FALSE(reader.Next(&line));
}

}  // namespace
}  // namespace quorvel
