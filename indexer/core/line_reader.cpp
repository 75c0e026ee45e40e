#include "indexer/core/line_reader.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/ascii_text.h"

namespace quorvel {

LineReader::LineReader(platform::FileSystem& files, std::size_t max_piece)
    : files_(&files), max_piece_(max_piece) {
  assert(max_piece >= kMinPieceBytes);
}

platform::Status LineReader::Open(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  if (platform::Status opened = files_->OpenLineSource(path, &file); !opened.ok()) {
    (void)Open(std::unique_ptr<platform::ReadableFile>());
    status_ = opened;
    return status_;
  }
  return Open(std::move(file));
}

platform::Status LineReader::Open(std::unique_ptr<platform::ReadableFile> file) {
  file_ = std::move(file);
  position_ = length_ = 0;
  at_eof_ = after_cr_ = cut_ = passing_over_ = false;
  gathered_.clear();
  handed_ = 0;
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

std::size_t LineReader::Cut(std::string_view window, std::string_view* piece) {
  std::size_t run_start = window.size();
  while (run_start > 0 && platform::IsAsciiLetter(window[run_start - 1])) --run_start;
  const std::size_t run = window.size() - run_start;
  if (run == 0) {
    // The byte past the bound ends any word before it and starts the next piece.
    *piece = window.substr(0, max_piece_);
    return max_piece_;
  }
  *piece = window.substr(0, run_start);
  if (run <= schema::kMaxWordLength) return run_start;  // the word starts the next piece
  passing_over_ = true;
  return window.size();
}

bool LineReader::Next(std::string_view* line) {
  gathered_.erase(0, handed_);
  handed_ = 0;
  for (;;) {
    if (position_ == length_ && !Fill()) {
      cut_ = passing_over_ = false;
      if (!status_.ok() || gathered_.empty()) return false;
      *line = gathered_;
      handed_ = gathered_.size();
      return true;
    }
    if (after_cr_) {
      after_cr_ = false;
      if (block_[position_] == '\n') {
        ++position_;
        continue;
      }
    }
    if (passing_over_) {
      while (position_ < length_ && platform::IsAsciiLetter(block_[position_])) ++position_;
      if (position_ == length_) continue;
      passing_over_ = false;
    }
    const char* begin = block_.data() + position_;
    // gathered_ never holds more than max_piece_ bytes here.
    const std::size_t room = max_piece_ + 1 - gathered_.size();
    const std::size_t scan = std::min(length_ - position_, room);
    const char* end = begin + scan;
    const char* stop = begin;
    while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
    if (stop != end) {
      after_cr_ = *stop == '\r';
      position_ = static_cast<std::size_t>(stop - block_.data()) + 1;
      const bool was_cut = cut_;
      cut_ = false;
      if (!gathered_.empty()) {
        gathered_.append(begin, stop);
        *line = gathered_;
        handed_ = gathered_.size();
        return true;
      }
      // All that followed the last piece of a cut line was passed over.
      if (stop == begin && was_cut) continue;
      *line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
      return true;
    }
    if (scan < room) {
      // The block ends before the bound: the piece goes on in the next one.
      gathered_.append(begin, end);
      position_ = length_;
      continue;
    }
    // max_piece_ + 1 bytes without a line end: the line is cut.
    std::string_view piece;
    cut_ = true;
    if (gathered_.empty()) {
      position_ += Cut(std::string_view(begin, scan), &piece);
    } else {
      gathered_.append(begin, end);
      position_ += scan;
      handed_ = Cut(gathered_, &piece);
    }
    if (!piece.empty()) {
      *line = piece;
      return true;
    }
    // The whole window was a run too long for a word.
    gathered_.erase(0, handed_);
    handed_ = 0;
  }
}

}  // namespace quorvel
