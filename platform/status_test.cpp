#include "platform/status.h"

#include <errno.h>

#include <cstring>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct ErrnoCase {
  int error_number;
  long number;
};

constexpr ErrnoCase kErrnoCases[] = {
    // The system errors that have a file error of their own.
    {ENOENT, kFileNotFound},
    {ENOTDIR, kPathNotFound},
    {EACCES, kPermissionDenied},
    {EPERM, kPermissionDenied},
    {EROFS, kPermissionDenied},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {EIO, kDeviceIoError},
    {EEXIST, kFileAlreadyExists},
    {EMFILE, kTooManyFiles},
    {EXDEV, kRenameAcrossDevices},
    // Every other one, and no error at all, is a path/file access error; an
    // errno never becomes the number itself (13 would read as a type mismatch).
    {EISDIR, kPathFileAccessError},
    {EINVAL, kPathFileAccessError},
    {ENAMETOOLONG, kPathFileAccessError},
    {0, kPathFileAccessError},
};

TEST(ErrnoStatusTest, MapsTheSystemErrorOntoTheFileErrorsAndKeepsItsText) {
  for (const ErrnoCase& c : kErrnoCases) {
    const Status status = ErrnoStatus("open /a/b", c.error_number);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.number(), c.number) << "errno " << c.error_number;
    EXPECT_EQ(status.description(), std::string("open /a/b: ") + std::strerror(c.error_number));
  }
}

TEST(ErrnoStatusTest, MessageBoxFormShowsTheMappedNumber) {
  EXPECT_EQ(ErrnoStatus("rename a.tmp to a", ENOSPC).ToString(),
            "61: rename a.tmp to a: No space left on device");
}

TEST(WithOperationTest, RenamesOnlyTheOperationAtTheHead) {
  const struct {
    Status failure;
    const char* from;
    const char* to;
    const char* description;  // "" for success
  } cases[] = {
      {ErrnoStatus("measure /a/b", EIO), "measure /a/b", "stat", "stat: Input/output error"},
      {ErrnoStatus("link /a/b.creating to /a/b", EEXIST), "link /a/b.creating to /a/b",
       "create /a/b", "create /a/b: File exists"},
      // Another operation, and success, are left as they are.
      {ErrnoStatus("open /a/b", EIO), "measure /a/b", "stat", "open /a/b: Input/output error"},
      {Status(), "measure /a/b", "stat", ""},
  };
  for (const auto& c : cases) {
    const Status renamed = WithOperation(c.failure, c.from, c.to);
    EXPECT_EQ(renamed.number(), c.failure.number()) << c.description;
    EXPECT_EQ(renamed.description(), c.description);
  }
}

}  // namespace
}  // namespace quorvel::platform
