/*
 * Writes lines through a buffered C stream that opens at the first line, and keeps the first
 * failure in failure_, which every later WriteLine and Close returns.
 */
#include "indexer/line_file_writer.h"

#include <cerrno>
#include <utility>

namespace quorvel {

LineFileWriter::LineFileWriter(std::string path) : path_(std::move(path)) {}

LineFileWriter::~LineFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

platform::Status LineFileWriter::WriteLine(std::string_view line) {
  if (!failure_.ok()) return failure_;
  if (file_ == nullptr) {
    // Binary mode keeps the CR LF bytes as given on every platform.
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
      failure_ = platform::ErrnoStatus("create " + path_, errno);
      return failure_;
    }
  }
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite("\r\n", 1, 2, file_) != 2) {
    failure_ = platform::ErrnoStatus("write " + path_, errno);
  }
  return failure_;
}

platform::Status LineFileWriter::Close() {
  if (file_ != nullptr) {
    const bool flushed = std::fflush(file_) == 0;
    // Saved at once, because fclose may overwrite errno before the flush failure is reported.
    const int error_number = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failure_.ok() && (!flushed || !closed)) {
      failure_ = platform::ErrnoStatus("write " + path_, flushed ? errno : error_number);
    }
  }
  return failure_;
}

LineSink LineFileWriter::Sink() {
  // The sink holds a plain pointer to this writer and shares its failure state.
  return [this](std::string_view line) { return WriteLine(line); };
}

}  // namespace quorvel
