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

}  // namespace
}  // namespace quorvel::platform
