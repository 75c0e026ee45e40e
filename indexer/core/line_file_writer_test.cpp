/*
 * Runs LineFileWriter on real files in a temporary folder and compares what the folder holds
 * afterwards. Lines wait in the writer's buffer and its replacement file until Close, so contents
 * are read back only after it. The cases cover a plain replacement, a symbolic link at the target,
 * a writer given no line and targets that cannot be created.
 */
#include "indexer/core/line_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

TEST(LineFileWriterTest, EndsEveryLineWithCrLfAndReplacesTheOldFile) {
  testing::TempFolder folder;
  folder.Write("result.htm", "old content that is longer than the new one\r\n");
  LineFileWriter writer(folder.File("result.htm"));
  const LineSink sink = writer.Sink();
  ASSERT_TRUE(sink("<html>").ok());
  // An empty line still gets its CR LF, hence the doubled \r\n in the expected text. Sink and
  // writer share one buffer, so mixed calls keep their order.
  ASSERT_TRUE(sink("").ok());
  ASSERT_TRUE(writer.WriteLine("</html>").ok());
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "result.htm"), "<html>\r\n\r\n</html>\r\n");
}

// A page in the site's folder, where its author may plant a link by the
// page's name: the link is replaced, the file it names stays as it was, and
// an old page's mode is kept.
TEST(LineFileWriterTest, ReplacesAPlantedLinkAndKeepsAnOldPagesMode) {
  testing::TempFolder folder;
  folder.Write("bashrc", "the administrator's own\n");
  const std::string page = folder.File("result.htm");
  ASSERT_EQ(::symlink(folder.File("bashrc").c_str(), page.c_str()), 0);
  // The first pass meets the link, the second the regular file that the first left in its place.
  for (const char* text : {"<html>", "<again>"}) {
    LineFileWriter writer(page);
    ASSERT_TRUE(writer.WriteLine(text).ok());
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_EQ(testing::Slurp(page), std::string(text) + "\r\n");
    EXPECT_FALSE(std::filesystem::is_symlink(page));
    ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  }
  EXPECT_EQ(testing::Slurp(folder.path() / "bashrc"), "the administrator's own\n");
  struct stat info;
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(LineFileWriterTest, WithoutLinesTheOldFileStays) {
  testing::TempFolder folder;
  folder.Write("result.htm", "old\r\n");
  LineFileWriter writer(folder.File("result.htm"));
  // No line means no replacement was made, so Close has nothing to flush or move and returns the
  // initial OK status.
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
    // The first failure is kept: this call returns it without trying to create the file again, and
    // Close returns it too.
    EXPECT_FALSE(writer.WriteLine("more").ok());
    EXPECT_FALSE(writer.Close().ok());
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "result.htm"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace quorvel
