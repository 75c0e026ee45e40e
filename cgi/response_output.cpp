#include "cgi/response_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cgi/request_limits.h"

namespace quorvel {

ResponseOutput::~ResponseOutput() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

platform::Status ResponseOutput::OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return platform::ErrnoStatus("open " + path, errno);
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = fd;
  owns_fd_ = true;
  destination_ = path;
  return platform::Status();
}

void ResponseOutput::UseDescriptor(int fd) {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = fd;
  owns_fd_ = false;
  destination_ = "standard output";
}

void ResponseOutput::WriteLine(std::string_view text) {
  pending_ += text;
  pending_ += "\r\n";
}

platform::Status ResponseOutput::Close() {
  if (fd_ < 0) return platform::Status::Failure(platform::kBadFileNameOrNumber, "write response: no output is open");
  // From here the request's deadline no longer writes its error response
  // over this one.
  ClaimResponse();
  platform::Status status;
  std::size_t written = 0;
  while (written < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = platform::ErrnoStatus("write " + destination_, errno);
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  pending_.clear();
  if (owns_fd_ && ::close(fd_) != 0 && status.ok()) {
    status = platform::ErrnoStatus("close " + destination_, errno);
  }
  fd_ = -1;
  owns_fd_ = false;
  return status;
}

}  // namespace quorvel
