// Reads a document line by line as bytes. A line ends at CR, LF or CR LF;
// the line end is not part of the line, and a last line without one still
// counts. Lines have no length limit.
//
// Memory: the file is read in blocks of kBlockSize bytes; a line that lies
// inside one block is handed out as a view into it, and only a line that
// crosses blocks is gathered into one buffer, so even a line of many
// megabytes is held once.
#ifndef QUORVEL_INDEXER_LINE_READER_H_
#define QUORVEL_INDEXER_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

class LineReader final {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Reads its files through `files`.
  explicit LineReader(platform::FileSystem& files = platform::FileSystem::Default())
      : files_(&files) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading. Fails for a missing file and for anything that
  // is not a regular file (a folder, a pipe that would wait for a writer).
  platform::Status Open(const std::string& path);
  // Reads `file`, already opened through the file seam (say a line source
  // of a platform::FolderTree), from where it stands. Always OK.
  platform::Status Open(std::unique_ptr<platform::ReadableFile> file);

  // Stores the next line in *line and returns true; returns false at the end
  // of the file or on a read failure (status() tells which). The view is
  // valid until the next call.
  bool Next(std::string_view* line);

  // OK, or the read failure that ended the lines early.
  const platform::Status& status() const { return status_; }

 private:
  bool Fill();

  platform::FileSystem* files_;
  std::unique_ptr<platform::ReadableFile> file_;
  std::vector<char> block_;
  std::size_t position_ = 0;  // next unread byte of block_
  std::size_t length_ = 0;    // bytes of block_ that hold data
  bool at_eof_ = false;
  bool after_cr_ = false;     // the last line ended at CR: an LF right after it belongs to it
  std::string gathered_;      // a line that crosses blocks
  platform::Status status_;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_LINE_READER_H_
