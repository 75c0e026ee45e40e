#include "indexer/line_reader.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(LineReaderTest, TenMegabyteLineComesOutWhole) {
  std::string content = "head\n";
  content += std::string(10 * 1024 * 1024, 'w');
  content += "\ntail";
  testing::TempFolder folder;
  folder.Write("big.txt", content);
  const std::vector<std::string> lines = AllLines(folder.File("big.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "head");
  EXPECT_EQ(lines[1].size(), 10u * 1024 * 1024);
  EXPECT_EQ(lines[2], "tail");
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
