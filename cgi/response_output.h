// Where a response goes: the output file a Windows CGI server named, or the
// standard output a standard CGI server reads.
//
// Every line is held in memory until Close, so the error response can
// replace whatever was written before it on either destination (a pipe
// cannot be rewound). The file is created, or emptied, when it is opened.
// The lines lie in blocks of a mebibyte or more, filled one after another:
// a page of thousands of rows is never copied into ever larger buffers,
// and holding it costs its own bytes.
#ifndef QUORVEL_CGI_RESPONSE_OUTPUT_H_
#define QUORVEL_CGI_RESPONSE_OUTPUT_H_

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

class ResponseOutput final {
 public:
  // Not open: lines are kept, but Close has nowhere to put them and fails.
  // The output goes through `files`.
  explicit ResponseOutput(platform::FileSystem& files = platform::FileSystem::Default())
      : files_(&files) {}
  ResponseOutput(const ResponseOutput&) = delete;
  ResponseOutput& operator=(const ResponseOutput&) = delete;

  // Creates or empties the file at `path` for writing. Fails, naming the
  // file, when it cannot be opened; the output then stays not open.
  platform::Status OpenFile(const std::string& path);
  // Writes to the already open descriptor `fd` (standard output is 1) at
  // Close; the descriptor is not closed.
  void UseDescriptor(int fd);

  bool is_open() const { return file_ != nullptr; }

  // Appends `text` and a carriage return and line feed. Bytes are kept as
  // they are (the pages are 8-bit text).
  void WriteLine(std::string_view text);

  // Drops everything written so far and frees its memory (the error
  // response that follows may be written after memory ran out).
  void Discard() {
    std::deque<std::string>().swap(pending_);
    discarded_ = true;
  }

  // The descriptor the response goes to, -1 when not open.
  int fd() const { return file_ ? file_->descriptor() : -1; }

  // What has been written and not yet put out.
  std::string pending() const;

  // Writes everything out and closes the file. Fails, naming the
  // destination, when a write or the close fails or the output is not open.
  platform::Status Close();

 private:
  platform::FileSystem* files_;
  std::unique_ptr<platform::WritableFile> file_;
  std::deque<std::string> pending_;  // blocks, in order
  bool discarded_ = false;  // Discard was called: no more reserves
};

}  // namespace quorvel

#endif  // QUORVEL_CGI_RESPONSE_OUTPUT_H_
