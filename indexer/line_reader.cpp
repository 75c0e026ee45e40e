/*
 * Splits a file into lines by scanning one block at a time. Next consumes the block from position_
 * up to length_, and Fill replaces it once the two meet. A read failure stays in status_ until the
 * next Open.
 */
#include "indexer/line_reader.h"

#include <utility>

namespace quorvel {

platform::Status LineReader::Open(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  if (platform::Status opened = files_->OpenLineSource(path, &file); !opened.ok()) {
    (void)Open(std::unique_ptr<platform::ReadableFile>());
    // Set last, because the reset through the other Open clears status_.
    status_ = opened;
    return status_;
  }
  return Open(std::move(file));
}

platform::Status LineReader::Open(std::unique_ptr<platform::ReadableFile> file) {
  file_ = std::move(file);
  position_ = length_ = 0;
  at_eof_ = after_cr_ = false;
  gathered_.clear();
  status_ = platform::Status();
  if (file_) block_.resize(kBlockSize);
  return status_;
}

bool LineReader::Fill() {
  position_ = length_ = 0;
  if (!file_ || at_eof_) {
    at_eof_ = true;
    return false;
  }
  std::size_t got = 0;
  status_ = file_->Read(block_.data(), block_.size(), &got);
  if (status_.ok() && got > 0) {
    length_ = got;
    return true;
  }
  at_eof_ = true;
  return false;
}

bool LineReader::Next(std::string_view* line) {
  gathered_.clear();
  bool have_part = false;  // bytes of this line have been gathered
  for (;;) {
    if (position_ == length_ && !Fill()) {
      // A read failure drops the part gathered so far; a plain end of file hands it out.
      if (!status_.ok()) return false;
      if (have_part) {
        *line = gathered_;
        return true;
      }
      return false;
    }
    // Checked on the next pass, not at the CR, because the LF may open the next block.
    if (after_cr_) {
      after_cr_ = false;
      if (block_[position_] == '\n') {
        ++position_;
        continue;
      }
    }
    const char* begin = block_.data() + position_;
    const char* end = block_.data() + length_;
    const char* stop = begin;
    while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
    if (stop == end) {
      // Copied now, since Fill overwrites block_.
      gathered_.append(begin, end);
      have_part = true;
      position_ = length_;
      continue;
    }
    after_cr_ = *stop == '\r';
    // For "one\r\ntwo" this gives 4, the LF that the next call skips.
    position_ = static_cast<std::size_t>(stop - block_.data()) + 1;
    if (have_part) {
      gathered_.append(begin, stop);
      *line = gathered_;
    } else {
      *line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
    }
    return true;
  }
}

}  // namespace quorvel
