/*
 * Runs ResponseOutput against real temporary files and a pipe, and checks both the exact bytes
 * that arrive and the state Close leaves behind. Lines are gathered by WriteLine, may be dropped
 * by Discard, and reach the destination only at Close. Write failures are injected by a
 * FaultyFileSystem given to the constructor, so the error paths need no disk that is really full.
 */
#include "cgi/response_output.h"

#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

TEST(ResponseOutputTest, LinesGoOutAtCloseWithCrLf) {
  testing::TempFolder folder("response");
  ResponseOutput output;
  // The old content is longer than the new response, so its tail would show in the result if
  // opening did not empty the file.
  folder.Write("out.htm", "an older response that is longer\r\n");
  ASSERT_TRUE(output.OpenFile(folder.File("out.htm")).ok());
  output.WriteLine("Content-type: text/html");
  output.WriteLine("");
  ASSERT_TRUE(output.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "out.htm"), "Content-type: text/html\r\n\r\n");
  EXPECT_FALSE(output.is_open());
}

// A page of many mebibytes, and a line longer than the blocks it is held
// in, go out whole and in order.
TEST(ResponseOutputTest, LargePageGoesOutWhole) {
  testing::TempFolder folder("response");
  ResponseOutput output;
  ASSERT_TRUE(output.OpenFile(folder.File("out.htm")).ok());
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = i == 20000 ? std::string(3u << 20, 'L')
                                        : "<tr><td>" + std::to_string(i) + std::string(i % 200, 'x');
    output.WriteLine(line);
    expected += line + "\r\n";
  }
  EXPECT_EQ(output.pending(), expected);
  ASSERT_TRUE(output.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "out.htm"), expected);
}

// After a Discard only what follows goes out.
TEST(ResponseOutputTest, DiscardDropsWhatCameBefore) {
  testing::TempFolder folder("response");
  ResponseOutput output;
  ASSERT_TRUE(output.OpenFile(folder.File("out.htm")).ok());
  output.WriteLine("<tr><td>half a page");
  output.Discard();
  output.WriteLine("Status: 500 Internal Error");
  output.WriteLine("");
  ASSERT_TRUE(output.Close().ok());
  EXPECT_EQ(testing::Slurp(folder.path() / "out.htm"), "Status: 500 Internal Error\r\n\r\n");
}

TEST(ResponseOutputTest, FullDiskFailsTheCloseAndNamesTheFile) {
  testing::TempFolder folder("response");
  testing::FaultyFileSystem files;
  files.FailWritesFrom(1);  // ENOSPC
  ResponseOutput output(files);
  ASSERT_TRUE(output.OpenFile(folder.File("out.htm")).ok());
  output.WriteLine("<HTML>");
  const platform::Status closed = output.Close();
  EXPECT_EQ(closed.number(), platform::kDiskFull);
  EXPECT_THAT(closed.description(), HasSubstr("write " + folder.File("out.htm")));
  EXPECT_FALSE(output.is_open());
  // Close drops the held lines and the file even when a write failed, so the same response cannot
  // go out a second time.
  EXPECT_TRUE(output.pending().empty());
}

TEST(ResponseOutputTest, FullDiskBehindStandardOutputIsReportedAsSuch) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  testing::FaultyFileSystem files;
  // The error is injected, not caused by a closed reader: both ends of the real pipe stay open,
  // which lets the write after Close show that the descriptor survived.
  files.FailWritesFrom(1, EPIPE);
  ResponseOutput output(files);
  output.UseDescriptor(pipe_ends[1]);
  EXPECT_EQ(output.fd(), pipe_ends[1]);
  output.WriteLine("x");
  const platform::Status closed = output.Close();
  EXPECT_EQ(closed.number(), platform::kPathFileAccessError);
  EXPECT_THAT(closed.description(), HasSubstr("write standard output"));
  // The descriptor is the caller's: still open.
  EXPECT_EQ(::write(pipe_ends[1], "y", 1), 1);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(ResponseOutputTest, CloseWithoutAnOutputFails) {
  ResponseOutput output;
  // WriteLine accepts text without a destination; only Close finds that there is none.
  output.WriteLine("lost");
  EXPECT_EQ(output.Close().number(), platform::kBadFileNameOrNumber);
}

}  // namespace
}  // namespace quorvel
