// A text file written line by line, each line ended by CR LF.
#ifndef QUORVEL_INDEXER_LINE_FILE_WRITER_H_
#define QUORVEL_INDEXER_LINE_FILE_WRITER_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "common/result_page.h"
#include "platform/status.h"

namespace quorvel {

// Creates (or empties) its file only when the first line is written, so a
// writer that is never given a line leaves an existing file as it was.
class LineFileWriter final {
 public:
  explicit LineFileWriter(std::string path);
  ~LineFileWriter();  // closes the file, ignoring failures: call Close to see them
  LineFileWriter(const LineFileWriter&) = delete;
  LineFileWriter& operator=(const LineFileWriter&) = delete;

  const std::string& path() const { return path_; }

  // Writes `line` and CR LF, creating or emptying the file first when this is
  // the first line. Fails when the file cannot be created or written; after a
  // failure every further line fails too.
  platform::Status WriteLine(std::string_view line);

  // Writes what is buffered and closes the file; fails when that fails or an
  // earlier line failed. A writer that wrote no line succeeds and creates
  // nothing.
  platform::Status Close();

  // A sink that writes to this writer, which must outlive it.
  LineSink Sink();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  platform::Status failure_;  // the first failure, kept for Close
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_LINE_FILE_WRITER_H_
