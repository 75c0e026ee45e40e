// Test-only: a named pipe that nobody writes, planted where a program
// expects a file. Opening it for reading without O_NONBLOCK waits for a
// writer, for ever; the watch lets such a reader go after kPatience by
// opening the pipe for writing once, and counts it, so that a test of a
// program that would hang ends and fails instead.
#ifndef QUORVEL_PLATFORM_TESTING_PIPE_WATCH_H_
#define QUORVEL_PLATFORM_TESTING_PIPE_WATCH_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel::testing {

class PipeWatch final {
 public:
  // Far beyond what opening and refusing a pipe takes, far below a
  // request's deadline.
  static constexpr std::chrono::seconds kPatience{3};

  // Makes the pipe at `path` (which must not exist) and starts watching.
  explicit PipeWatch(std::string path);
  ~PipeWatch();  // stops watching; the pipe stays
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  // False when the pipe could not be made.
  bool made() const { return made_; }
  // Readers found waiting on the pipe and let go.
  int released() const { return released_.load(); }

 private:
  void Watch();

  std::string path_;
  bool made_ = false;
  std::atomic<int> released_{0};
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_PIPE_WATCH_H_
