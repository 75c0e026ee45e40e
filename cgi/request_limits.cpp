/*
 * Bounds a request in time and in memory. The deadline is a one-shot SIGALRM timer whose handler
 * either sends a response prepared beforehand and exits, or grants a grace period when the program
 * has already begun its own. Handler and program share g_state and g_response, both lock-free
 * atomics, and each transition is a compare-and-exchange so that only one side gets to answer. The
 * expected order is ArmDeadline, SetDeadlineResponse, ClaimResponse before writing, and
 * DisarmDeadline at the end.
 */
#include "cgi/request_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

namespace quorvel {
namespace {

using platform::WriteAllFromSignalHandler;

// What the deadline writes when it passes.
struct DeadlineResponse {
  int fd = -1;
  std::string response;
  std::string log_line;
};

enum DeadlineState : int {
  kIdle,     // no deadline armed
  kArmed,    // armed; the response has not begun to go out
  kWriting,  // the program writes its own response
  kGrace,    // the deadline passed while the program wrote; the grace runs
};

std::atomic<int> g_state{kIdle};
std::atomic<const DeadlineResponse*> g_response{nullptr};
// Owns what g_response points to. Replaced only after the pointer has been
// switched, so the handler never reads freed memory.
std::unique_ptr<const DeadlineResponse> g_owned;

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const DeadlineResponse*>::is_always_lock_free);

void StartTimer(std::chrono::milliseconds after) {
  itimerval timer{};
  // A timer value of zero would switch the timer off instead of firing at once, hence the minimum
  // of 1 ms. A value of 1500 becomes 1 s and 500000 microseconds.
  const auto ms = std::max<std::chrono::milliseconds::rep>(after.count(), 1);
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void OnDeadline(int) {
  int expected = kArmed;
  // On failure the exchange stores the current state in `expected`, and the branches below rely on
  // that.
  if (g_state.compare_exchange_strong(expected, kGrace)) {
    const DeadlineResponse* response = g_response.load();
    if (response == nullptr || response->fd < 0) {
      WriteAllFromSignalHandler(
          2, "CGIQuorvel: the request took too long; no response could be written\n");
      ::_exit(1);
    }
    // The text was built in advance, so nothing is allocated here. _exit then ends the process
    // without running destructors or flushing stdio buffers, which a signal handler must not do.
    WriteAllFromSignalHandler(response->fd, response->response);
    WriteAllFromSignalHandler(2, response->log_line);
    ::_exit(0);
  }
  // The program's response is partly out, so the prepared one must not be mixed into it; a second
  // alarm ends the process instead.
  if (expected == kWriting && g_state.compare_exchange_strong(expected, kGrace)) {
    StartTimer(kResponseGrace);
    return;
  }
  if (expected == kGrace) {
    WriteAllFromSignalHandler(2, "CGIQuorvel: the response could not be written in time\n");
    ::_exit(1);
  }
}

std::uint64_t PositiveNumber(const Environment& environment, std::string_view name) {
  const std::string* text = FindVariable(environment, name);
  if (text == nullptr) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Trailing characters void the number: "250ms" gives 0, the same as an absent variable.
  if (error != std::errc() || end != text->data() + text->size()) return 0;
  return value;
}

}  // namespace

RequestLimits RequestLimitsFrom(const Environment& environment) {
  RequestLimits limits;
  // The variables can only tighten a limit; a larger value is ignored.
  if (const std::uint64_t ms = PositiveNumber(environment, "QUORVEL_TEST_DEADLINE_MS");
      ms > 0 && ms < static_cast<std::uint64_t>(limits.deadline.count())) {
    limits.deadline = std::chrono::milliseconds(static_cast<std::int64_t>(ms));
  }
  if (const std::uint64_t bytes = PositiveNumber(environment, "QUORVEL_TEST_MEMORY_BYTES");
      bytes > 0 && bytes < limits.memory_bytes) {
    limits.memory_bytes = bytes;
  }
  return limits;
}

bool MemoryCeilingSupported() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

platform::Status ApplyMemoryCeiling(std::uint64_t bytes) {
  // Reports success without setting anything, so an ok status alone does not prove that a ceiling
  // is in force.
  if (!MemoryCeilingSupported()) return platform::Status();
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return platform::ErrnoStatus("getrlimit", errno);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  // A soft limit above the hard one would be refused by setrlimit, so it is lowered to the hard
  // limit.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) return platform::ErrnoStatus("setrlimit", errno);
  return platform::Status();
}

void ArmDeadline(std::chrono::milliseconds deadline) {
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  // Lets system calls that the alarm interrupts resume when the handler returns to start the grace
  // period.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGALRM, &action, nullptr);
  // Set before the timer starts: an alarm that found kIdle would do nothing, and the timer does
  // not repeat.
  g_state.store(kArmed);
  StartTimer(deadline);
}

void SetDeadlineResponse(int fd, std::string response, std::string log_line) {
  auto prepared = std::make_unique<const DeadlineResponse>(
      DeadlineResponse{fd, std::move(response), std::move(log_line)});
  g_response.store(prepared.get());
  g_owned = std::move(prepared);  // frees the one before, no longer reachable
}

void ClaimResponse() {
  // Has no effect unless a deadline is armed, so callers need not check whether one is.
  int expected = kArmed;
  g_state.compare_exchange_strong(expected, kWriting);
}

void DisarmDeadline() {
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  // A signal still arriving after this finds kIdle and returns without touching the response
  // released below.
  g_state.store(kIdle);
  g_response.store(nullptr);
  g_owned.reset();
}

}  // namespace quorvel
