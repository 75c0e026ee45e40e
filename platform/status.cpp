/*
 * Builds failure values and turns errno values into the programs' file error numbers; several
 * system errors share one number, so the system's own text is kept in the description.
 */
#include "platform/status.h"

#include <errno.h>

#include <cassert>
#include <cstring>

#include "platform/failure_numbers.h"

namespace quorvel::platform {

Status Status::Failure(long number, std::string description) {
  // Zero means success to ok(), so a failure must not carry it.
  assert(number != 0);
  return Status(number, std::move(description));
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  return std::to_string(number_) + ": " + description_;
}

long FileErrorNumber(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EIO:
      return kDeviceIoError;
    case EEXIST:
      return kFileAlreadyExists;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EXDEV:
      return kRenameAcrossDevices;
    default:
      return kPathFileAccessError;
  }
}

Status ErrnoStatus(std::string_view context, int error_number) {
  std::string description(context);
  description += ": ";
  // The message is copied at once, because a later strerror call may overwrite its buffer.
  description += std::strerror(error_number);
  return Status::Failure(FileErrorNumber(error_number), std::move(description));
}

Status WithOperation(const Status& failure, std::string_view from, std::string_view to) {
  const std::string& description = failure.description();
  // A description shorter than `from` simply compares as different, so the append below starts
  // within the text.
  if (failure.ok() || description.compare(0, from.size(), from) != 0) return failure;
  std::string renamed(to);
  renamed.append(description, from.size(), std::string::npos);
  return Status::Failure(failure.number(), std::move(renamed));
}

}  // namespace quorvel::platform
