// Where a response goes: the output file a Windows CGI server named, or the
// standard output a standard CGI server reads.
//
// Every line is held in memory until Close, so the error response can
// replace whatever was written before it on either destination (a pipe
// cannot be rewound). The file is created, or emptied, when it is opened.
#ifndef QUORVEL_CGI_RESPONSE_OUTPUT_H_
#define QUORVEL_CGI_RESPONSE_OUTPUT_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

class ResponseOutput final {
 public:
  // Not open: lines are kept, but Close has nowhere to put them and fails.
  ResponseOutput() = default;
  ~ResponseOutput();
  ResponseOutput(const ResponseOutput&) = delete;
  ResponseOutput& operator=(const ResponseOutput&) = delete;

  // Creates or empties the file at `path` for writing. Fails, naming the
  // file, when it cannot be opened; the output then stays not open.
  platform::Status OpenFile(const std::string& path);
  // Writes to the already open descriptor `fd` (standard output is 1) at
  // Close; the descriptor is not closed.
  void UseDescriptor(int fd);

  bool is_open() const { return fd_ >= 0; }

  // Appends `text` and a carriage return and line feed. Bytes are kept as
  // they are (the pages are 8-bit text).
  void WriteLine(std::string_view text);

  // Drops everything written so far and frees its memory (the error
  // response that follows may be written after memory ran out).
  void Discard() { std::string().swap(pending_); }

  // The descriptor the response goes to, -1 when not open.
  int fd() const { return fd_; }

  // What has been written and not yet put out.
  const std::string& pending() const { return pending_; }

  // Writes everything out and closes the file. Fails, naming the
  // destination, when a write or the close fails or the output is not open.
  platform::Status Close();

 private:
  int fd_ = -1;
  bool owns_fd_ = false;
  std::string destination_;  // for failure descriptions
  std::string pending_;
};

}  // namespace quorvel

#endif  // QUORVEL_CGI_RESPONSE_OUTPUT_H_
