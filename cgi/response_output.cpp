#include "cgi/response_output.h"

#include <utility>

#include "cgi/request_limits.h"

namespace quorvel {
namespace {

constexpr std::size_t kFirstReserve = std::size_t{1} << 20;

}  // namespace

platform::Status ResponseOutput::OpenFile(const std::string& path) {
  std::unique_ptr<platform::WritableFile> file;
  if (platform::Status opened = files_->CreateFile(path, &file); !opened.ok()) return opened;
  file_ = std::move(file);
  return platform::Status();
}

void ResponseOutput::UseDescriptor(int fd) { file_ = files_->OpenDescriptor(fd, "standard output"); }

void ResponseOutput::WriteLine(std::string_view text) {
  // A result page of thousands of rows would otherwise be copied into ever
  // larger buffers; untouched pages of the reserve cost nothing. Only once:
  // what follows a Discard may be written after memory ran out.
  if (!reserved_) {
    reserved_ = true;
    pending_.reserve(kFirstReserve);
  }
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
