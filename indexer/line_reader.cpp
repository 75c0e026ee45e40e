#include "indexer/line_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

platform::Status LineReader::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = path;
  position_ = length_ = 0;
  at_eof_ = after_cr_ = false;
  gathered_.clear();
  status_ = platform::Status();
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return status_ = platform::ErrnoStatus("open " + path, errno);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return status_ = platform::ErrnoStatus("stat " + path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return status_ = platform::ErrnoStatus("open " + path + " (not a regular file)",
                                           S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  fd_ = fd;
  block_.resize(kBlockSize);
  return status_;
}

bool LineReader::Fill() {
  position_ = length_ = 0;
  if (fd_ < 0 || at_eof_) {
    at_eof_ = true;
    return false;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, block_.data(), block_.size());
    if (got > 0) {
      length_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) status_ = platform::ErrnoStatus("read " + path_, errno);
    at_eof_ = true;
    return false;
  }
}

bool LineReader::Next(std::string_view* line) {
  gathered_.clear();
  bool have_part = false;  // bytes of this line have been gathered
  for (;;) {
    if (position_ == length_ && !Fill()) {
      if (!status_.ok()) return false;
      if (have_part) {
        *line = gathered_;
        return true;
      }
      return false;
    }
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
      gathered_.append(begin, end);
      have_part = true;
      position_ = length_;
      continue;
    }
    after_cr_ = *stop == '\r';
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
