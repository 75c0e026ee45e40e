// Reads a document line by line as bytes. A line ends at CR, LF or CR LF;
// the line end is not part of the line, and a last line without one still
// counts.
//
// Long lines: a line of more than max_piece bytes (kMaxPieceBytes unless
// the constructor says otherwise) is handed out in several pieces, each of at
// most max_piece bytes, so no line of any length is ever held whole. Each cut
// is made where a word cannot be split: after the last non-letter (a to z in
// either case are letters, platform::IsAsciiLetter) before the bound, with
// the letters after it starting the next piece. When the letters before the
// bound are already more than schema::kMaxWordLength, they are no word the
// index would store: the whole run, up to the next non-letter, is passed
// over and is part of neither piece. So cutting words from the pieces gives
// exactly the words that cutting them from the whole line gives. Callers
// judge each piece as a line of its own (see line_rules.h); a line within the
// bound, that is every line of an ordinary document, is one piece.
//
// Memory: the file is read in blocks of kBlockSize bytes; a piece that lies
// inside one block is handed out as a view into it, and only a piece that
// crosses blocks is gathered into one buffer of at most max_piece + 1 bytes.
#ifndef QUORVEL_INDEXER_CORE_LINE_READER_H_
#define QUORVEL_INDEXER_CORE_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/schema.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

class LineReader final {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Far above the longest line of an ordinary page or text, and small enough
  // that every reader of a run may hold one.
  static constexpr std::size_t kMaxPieceBytes = 1024 * 1024;
  // The least bound that still leaves room for a whole word and text before it.
  static constexpr std::size_t kMinPieceBytes = 2 * (schema::kMaxWordLength + 1);

  // Reads its files through `files`, handing out lines of at most
  // `max_piece` bytes. REQUIRES: max_piece >= kMinPieceBytes.
  explicit LineReader(platform::FileSystem& files = platform::FileSystem::Default(),
                      std::size_t max_piece = kMaxPieceBytes);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading. Fails for a missing file and for anything that
  // is not a regular file (a folder, a pipe that would wait for a writer).
  platform::Status Open(const std::string& path);
  // Reads `file`, already opened through the file seam (say a line source
  // of a platform::FolderTree), from where it stands. Always OK.
  platform::Status Open(std::unique_ptr<platform::ReadableFile> file);

  // Stores the next line, or the next piece of a long line, in *line and
  // returns true; returns false at the end of the file or on a read failure
  // (status() tells which). The view is valid until the next call.
  bool Next(std::string_view* line);

  // OK, or the read failure that ended the lines early.
  const platform::Status& status() const { return status_; }

 private:
  bool Fill();
  // Hands out the first bytes of `window`, the max_piece + 1 bytes that
  // follow on the line, cut as the header says. Returns the number of bytes
  // of `window` that are done with (handed out or passed over); *piece is
  // empty when the whole window was passed over.
  std::size_t Cut(std::string_view window, std::string_view* piece);

  platform::FileSystem* files_;
  std::size_t max_piece_;
  std::unique_ptr<platform::ReadableFile> file_;
  std::vector<char> block_;
  std::size_t position_ = 0;  // next unread byte of block_
  std::size_t length_ = 0;    // bytes of block_ that hold data
  bool at_eof_ = false;
  bool after_cr_ = false;     // the last line ended at CR: an LF right after it belongs to it
  bool cut_ = false;          // the current line has been cut: a piece of it was handed out
  bool passing_over_ = false; // inside a run of letters too long for a word: its letters go
  std::string gathered_;      // a piece that crosses blocks, or the start of the next piece
  std::size_t handed_ = 0;    // bytes at the front of gathered_ done with by the last call
  platform::Status status_;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_LINE_READER_H_
