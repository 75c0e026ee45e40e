// A text file written line by line, each line ended by CR LF.
#ifndef QUORVEL_INDEXER_CORE_LINE_FILE_WRITER_H_
#define QUORVEL_INDEXER_CORE_LINE_FILE_WRITER_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/result_page.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

// Writes a new file that replaces the old one at Close
// (FileSystem::CreateReplacement): the file's folder may be the site's, where
// its author may have planted a link at the file's name, and a link is
// replaced, never written through. An old file's permissions are kept.
// The new file is made only when the first line is written, so a writer that
// is never given a line leaves an existing file as it was.
class LineFileWriter final {
 public:
  explicit LineFileWriter(std::string path,
                          platform::FileSystem& files = platform::FileSystem::Default());
  ~LineFileWriter();  // drops what was written unless Close put it in place
  LineFileWriter(const LineFileWriter&) = delete;
  LineFileWriter& operator=(const LineFileWriter&) = delete;

  const std::string& path() const { return path_; }

  // Writes `line` and CR LF, making the new file first when this is the
  // first line. Fails when the file cannot be made or written; after a
  // failure every further line fails too.
  platform::Status WriteLine(std::string_view line);

  // Writes what is buffered and puts the new file in place of the old one;
  // fails when that fails or an earlier line failed, and then the old file
  // stays. A writer that wrote no line succeeds and creates nothing.
  platform::Status Close();

  // A sink that writes to this writer, which must outlive it.
  LineSink Sink();

 private:
  platform::Status Flush();

  std::string path_;
  platform::FileSystem* files_;
  std::unique_ptr<platform::WritableFile> file_;
  std::string buffer_;        // lines not yet written to file_
  platform::Status failure_;  // the first failure, kept for Close
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_LINE_FILE_WRITER_H_
