/*
 * Checks the writer against real files in a temporary folder: the exact bytes it leaves, that it
 * touches nothing without a line, and that a failure to create the file lasts. Each test makes its
 * own folder, so none depends on another.
 */
#include "indexer/line_file_writer.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

TEST(LineFileWriterTest, EndsEveryLineWithCrLfAndReplacesTheOldFile) {
  testing::TempFolder folder;
  // Longer than the new text, so a file that was overwritten but not emptied would show a leftover
  // tail.
  folder.Write("result.htm", "old content that is longer than the new one\r\n");
  LineFileWriter writer(folder.File("result.htm"));
  const LineSink sink = writer.Sink();
  ASSERT_TRUE(sink("<html>").ok());
  // An empty line still gets its line end, which is the second CR LF in the expected bytes.
  ASSERT_TRUE(sink("").ok());
  ASSERT_TRUE(writer.WriteLine("</html>").ok());
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "result.htm"), "<html>\r\n\r\n</html>\r\n");
}

TEST(LineFileWriterTest, WithoutLinesTheOldFileStays) {
  testing::TempFolder folder;
  folder.Write("result.htm", "old\r\n");
  LineFileWriter writer(folder.File("result.htm"));
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "result.htm"), "old\r\n");
}

TEST(LineFileWriterTest, FileThatCannotBeCreatedIsAFailureOnEveryLine) {
  testing::TempFolder folder;
  folder.Write("result.htm/inside", "");  // a folder where the file should be
  const std::string missing_folder = folder.File("missing/result.htm");
  for (const std::string& path : {folder.File("result.htm"), missing_folder}) {
    LineFileWriter writer(path);
    const platform::Status first = writer.WriteLine("<html>");
    EXPECT_FALSE(first.ok()) << path;
    EXPECT_THAT(first.description(), HasSubstr("create " + path));
    // The second line and Close must repeat the failure of the first.
    EXPECT_FALSE(writer.WriteLine("more").ok());
    EXPECT_FALSE(writer.Close().ok());
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "result.htm"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace quorvel
