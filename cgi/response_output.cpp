#include "cgi/response_output.h"

#include <algorithm>
#include <utility>

#include "cgi/request_limits.h"

namespace quorvel {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr char kLineEnd[] = "\r\n";

}  // namespace

platform::Status ResponseOutput::OpenFile(const std::string& path) {
  std::unique_ptr<platform::WritableFile> file;
  if (platform::Status opened = files_->CreateFile(path, &file); !opened.ok()) return opened;
  file_ = std::move(file);
  return platform::Status();
}

void ResponseOutput::UseDescriptor(int fd) { file_ = files_->OpenDescriptor(fd, "standard output"); }

void ResponseOutput::WriteLine(std::string_view text) {
  const std::size_t needed = text.size() + 2;
  // What follows a Discard may be written after memory ran out: it goes
  // into one block that grows as it must, with no reserve.
  if (pending_.empty() ||
      (!discarded_ && pending_.back().capacity() - pending_.back().size() < needed)) {
    pending_.emplace_back();
    // Untouched pages of the reserve cost nothing.
    if (!discarded_) pending_.back().reserve(std::max(needed, kBlockBytes));
  }
  pending_.back() += text;
  pending_.back() += kLineEnd;
}

std::string ResponseOutput::pending() const {
  std::string text;
  for (const std::string& block : pending_) text += block;
  return text;
}

platform::Status ResponseOutput::Close() {
  if (!file_) return platform::Status::Failure(platform::kBadFileNameOrNumber, "write response: no output is open");
  // From here the request's deadline no longer writes its error response
  // over this one.
  ClaimResponse();
  platform::Status status;
  for (const std::string& block : pending_) {
    status = file_->Append(block);
    if (!status.ok()) break;
  }
  Discard();
  platform::Status closed = file_->Close();
  file_.reset();
  return status.ok() ? closed : status;
}

}  // namespace quorvel
