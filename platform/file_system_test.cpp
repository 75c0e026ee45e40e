/*
 * Runs the default file system on real files in a temporary folder and checks the contents left
 * behind as well as the numbers and descriptions of failures. The failures come from real
 * obstacles, such as a folder where a file is expected. The last test turns to FaultyFileSystem
 * and checks that its injected failures look like real ones and leave the old file alone.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::quorvel::testing::FaultyFileSystem;
using ::quorvel::testing::Slurp;
using ::quorvel::testing::TempFolder;
using ::testing::HasSubstr;

// googletest builds a new fixture for each test, so folder_ is made anew, while files_ refers to
// the one shared default object.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystem& files_ = FileSystem::Default();
  TempFolder folder_{"files"};
};

TEST_F(FileSystemTest, ReadWholeFileTellsAMissingFileFromOtherFailures) {
  // The length is given because the literal holds a zero byte: without it the string would end
  // after "bytes". The "\r\n" shows that line ends are not translated.
  folder_.Write("a.txt", std::string("bytes\0and\r\nmore", 15));
  std::string content;
  ASSERT_TRUE(files_.ReadWholeFile(folder_.File("a.txt"), &content).ok());
  EXPECT_EQ(content, std::string("bytes\0and\r\nmore", 15));

  const Status missing = files_.ReadWholeFile(folder_.File("none.txt"), &content);
  EXPECT_EQ(missing.number(), kFileNotFound);
  // `content` still held the 15 bytes of the first read, so the failing call must have cleared it.
  EXPECT_EQ(content, "");
  EXPECT_EQ(missing.description(), "open " + folder_.File("none.txt") + ": No such file or directory");

  std::filesystem::create_directory(folder_.path() / "dir");
  const Status folder = files_.ReadWholeFile(folder_.File("dir"), &content);
  EXPECT_EQ(folder.number(), kPathFileAccessError);
  EXPECT_THAT(folder.description(), HasSubstr("read " + folder_.File("dir")));

  // Here a regular file stands where a folder is needed, which the system reports differently from
  // a missing name.
  const Status below_file = files_.ReadWholeFile(folder_.File("a.txt/b"), &content);
  EXPECT_EQ(below_file.number(), kPathNotFound);
}

TEST_F(FileSystemTest, AtomicWriteReplacesTheFileAndKeepsItsMode) {
  const std::string file = folder_.File("reg");
  ASSERT_TRUE(files_.WriteFileAtomically(file, "first").ok());
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // Differs from the 0644 of a new file, so finding 0640 after the second write shows that the
  // mode was taken from the replaced file.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  ASSERT_TRUE(files_.WriteFileAtomically(file, "second").ok());
  EXPECT_EQ(Slurp(file), "second");
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(FileSystemTest, FailedAtomicWriteLeavesTheOldFile) {
  const std::string file = folder_.File("reg");
  ASSERT_TRUE(files_.WriteFileAtomically(file, "old").ok());
  // A folder where the temporary file would go.
  std::filesystem::create_directory(file + ".tmp");
  // Fails at the first step, opening the temporary file, so the rename over "reg" is never
  // reached.
  const Status status = files_.WriteFileAtomically(file, "new");
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("create " + file + ".tmp"));
  EXPECT_EQ(Slurp(file), "old");
}

TEST_F(FileSystemTest, LineSourceIsARegularFileOnly) {
  folder_.Write("doc.htm", "abc");
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(files_.OpenLineSource(folder_.File("doc.htm"), &file).ok());
  char buffer[8];
  std::size_t got = 0;
  // The 8-byte buffer takes all 3 bytes at once; the end shows only in the next read, as a success
  // with a count of 0.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "abc");
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(got, 0u);

  std::filesystem::create_directory(folder_.path() / "dir");
  const Status folder = files_.OpenLineSource(folder_.File("dir"), &file);
  // No system call fails for a folder here; the reason at the end comes from the EISDIR that
  // OpenLineSource picks itself.
  EXPECT_EQ(folder.description(), "open " + folder_.File("dir") + " (not a regular file): Is a directory");
  // A pipe without a writer is refused at once instead of waiting.
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(files_.OpenLineSource(folder_.File("fifo"), &file).ok());
  EXPECT_EQ(files_.OpenLineSource(folder_.File("none"), &file).number(), kFileNotFound);
}

TEST_F(FileSystemTest, CreateFileEmptiesAnExistingFile) {
  folder_.Write("out", "a longer older content");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files_.CreateFile(folder_.File("out"), &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  // The old text is longer on purpose: without truncation the file would read "newonger older
  // content".
  EXPECT_EQ(Slurp(folder_.path() / "out"), "new");
  EXPECT_EQ(file->Append("late").number(), kBadFileNameOrNumber);
}

TEST_F(FileSystemTest, FaultyFileSystemFailsFromTheNthOperationOn) {
  FaultyFileSystem faulty;
  const std::string file = folder_.File("reg");
  // Counted from 1: the first write succeeds, the second and all later ones fail.
  faulty.FailWritesFrom(2);
  EXPECT_TRUE(faulty.WriteFileAtomically(file, "one").ok());
  const Status second = faulty.WriteFileAtomically(file, "two");
  EXPECT_EQ(second.number(), kDiskFull);
  // The name is that of the temporary file, since the data goes there before `path` is touched.
  EXPECT_EQ(second.description(), "write " + file + ".tmp: No space left on device");
  EXPECT_EQ(faulty.WriteFileAtomically(file, "three").number(), kDiskFull);
  EXPECT_EQ(Slurp(file), "one");
  // Failed writes count too: one success and two failures.
  EXPECT_EQ(faulty.writes(), 3);

  // With 0 no read fails. The count of reads runs on across both settings, so the next read, the
  // second, is past the limit of 1 and fails.
  faulty.FailReadsFrom(0);
  std::string content;
  EXPECT_TRUE(faulty.ReadWholeFile(file, &content).ok());
  faulty.FailReadsFrom(1, EIO);
  EXPECT_EQ(faulty.ReadWholeFile(file, &content).number(), kDeviceIoError);
  // The read before had stored "one", so the failing read must have emptied it.
  EXPECT_EQ(content, "");
  EXPECT_EQ(faulty.reads(), 2);
}

}  // namespace
}  // namespace quorvel::platform
