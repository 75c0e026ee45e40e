// The outcome of an operation that can fail for reasons outside the program:
// a missing or locked file, a full disk, a database file that is not ours.
#ifndef QUORVEL_PLATFORM_STATUS_H_
#define QUORVEL_PLATFORM_STATUS_H_

#include <string>
#include <string_view>
#include <utility>

#include "platform/failure_numbers.h"

namespace quorvel::platform {

class [[nodiscard]] Status {
 public:
  Status() = default;  // OK

  // REQUIRES: number != 0.
  static Status Failure(long number, std::string description);

  bool ok() const { return number_ == 0; }
  long number() const { return number_; }
  // Names the operation and the object, e.g.
  // "rename HKEY_CURRENT_USER.reg.tmp: No space left on device".
  const std::string& description() const { return description_; }

  // "number: description", the form message boxes show.
  std::string ToString() const;

 private:
  Status(long number, std::string description)
      : number_(number), description_(std::move(description)) {}

  long number_ = 0;  // 0 means OK
  std::string description_;
};

// Returns a failure for the system error `error_number` (an errno value):
// its number is FileErrorNumber(error_number) (platform/failure_numbers.h),
// its description `context` and the system's message,
// ErrnoStatus("open " + path, errno) giving "open /a/b: Permission denied"
// with number 70.
Status ErrnoStatus(std::string_view context, int error_number);

// Returns `failure` with `to` in place of the operation `from` at the head of
// its description, keeping its number: "measure /a/b: Permission denied"
// with `from` "measure /a/b" and `to` "stat" becomes "stat: Permission
// denied". Success, and a failure whose description does not begin with
// `from`, come back as they are.
Status WithOperation(const Status& failure, std::string_view from, std::string_view to);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_STATUS_H_
