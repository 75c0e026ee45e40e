#include "platform/testing/pipe_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quorvel::testing {

PipeWatch::PipeWatch(std::string path) : path_(std::move(path)) {
  made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  if (made_) thread_ = std::thread([this] { Watch(); });
}

PipeWatch::~PipeWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PipeWatch::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_changed_.wait_for(lock, kPatience, [this] { return stop_; })) {
    // Succeeds only while someone has the pipe open for reading; the reader
    // then sees a writer come and go, and reads an empty file.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      released_.fetch_add(1);
      ::close(fd);
    }
  }
}

}  // namespace quorvel::testing
