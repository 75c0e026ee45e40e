#include "cgi/response_output.h"

#include <utility>

#include "cgi/request_limits.h"

namespace quorvel {

platform::Status ResponseOutput::OpenFile(const std::string& path) {
  std::unique_ptr<platform::WritableFile> file;
  if (platform::Status opened = files_->CreateFile(path, &file); !opened.ok()) return opened;
  file_ = std::move(file);
  return platform::Status();
}

void ResponseOutput::UseDescriptor(int fd) { file_ = files_->OpenDescriptor(fd, "standard output"); }

void ResponseOutput::WriteLine(std::string_view text) {
  pending_ += text;
  pending_ += "\r\n";
}

platform::Status ResponseOutput::Close() {
  if (!file_) return platform::Status::Failure(platform::kBadFileNameOrNumber, "write response: no output is open");
  // From here the request's deadline no longer writes its error response
  // over this one.
  ClaimResponse();
  platform::Status status = file_->Append(pending_);
  std::string().swap(pending_);
  platform::Status closed = file_->Close();
  file_.reset();
  return status.ok() ? closed : status;
}

}  // namespace quorvel
