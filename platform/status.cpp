#include "platform/status.h"

#include <cassert>
#include <cstring>

namespace quorvel::platform {

Status Status::Failure(long number, std::string description) {
  assert(number != 0);
  return Status(number, std::move(description));
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  return std::to_string(number_) + ": " + description_;
}

Status ErrnoStatus(std::string_view context, int error_number) {
  std::string description(context);
  description += ": ";
  description += std::strerror(error_number);
  return Status::Failure(error_number != 0 ? error_number : -1, std::move(description));
}

}  // namespace quorvel::platform
