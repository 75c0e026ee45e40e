#include "indexer/core/line_file_writer.h"

#include <utility>

namespace quorvel {
namespace {

// Lines are gathered up to this many bytes before they are written: a page
// of thousands of rows is then a few writes, not one per row.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

LineFileWriter::LineFileWriter(std::string path, platform::FileSystem& files)
    : path_(std::move(path)), files_(&files) {}

LineFileWriter::~LineFileWriter() = default;

platform::Status LineFileWriter::WriteLine(std::string_view line) {
  if (!failure_.ok()) return failure_;
  if (!file_) {
    failure_ = files_->CreateReplacement(path_, &file_);
    if (!failure_.ok()) return failure_;
  }
  buffer_.append(line);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferBytes) failure_ = Flush();
  return failure_;
}

platform::Status LineFileWriter::Flush() {
  platform::Status status = file_->Append(buffer_);
  buffer_.clear();
  return status;
}

platform::Status LineFileWriter::Close() {
  if (file_) {
    if (failure_.ok()) failure_ = Flush();
    // A writer that failed drops its file, leaving the old one.
    if (failure_.ok()) failure_ = file_->Close();
    file_.reset();
  }
  return failure_;
}

LineSink LineFileWriter::Sink() {
  return [this](std::string_view line) { return WriteLine(line); };
}

}  // namespace quorvel
