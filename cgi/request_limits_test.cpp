/*
 * Feeds RequestLimitsFrom a table of environments and compares both limits with the expected ones.
 * It arms no timer and sets no ceiling, so the test process itself stays unrestricted.
 */
#include "cgi/request_limits.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using std::chrono::milliseconds;

// The rows reach the defaults in two ways. 86400000 ms and 99999999999 bytes parse well but are
// not below 20000 ms and 268435456 bytes, so the comparison drops them; "-5", "1e3" and " 250"
// already fail the parse and count as 0.
TEST(RequestLimitsFromTest, TestSettingsOnlyLowerTheLimits) {
  const struct {
    const char* name;
    Environment environment;
    milliseconds deadline;
    std::uint64_t memory_bytes;
  } kCases[] = {
      {"none", {}, kRequestDeadline, kMemoryCeilingBytes},
      {"lower",
       {{"QUORVEL_TEST_DEADLINE_MS", "250"}, {"QUORVEL_TEST_MEMORY_BYTES", "4000000"}},
       milliseconds(250),
       4000000},
      // A setting can never lift a limit...
      {"higher",
       {{"QUORVEL_TEST_DEADLINE_MS", "86400000"}, {"QUORVEL_TEST_MEMORY_BYTES", "99999999999"}},
       kRequestDeadline,
       kMemoryCeilingBytes},
      // ...nor switch one off.
      {"zero",
       {{"QUORVEL_TEST_DEADLINE_MS", "0"}, {"QUORVEL_TEST_MEMORY_BYTES", "0"}},
       kRequestDeadline,
       kMemoryCeilingBytes},
      {"not numbers",
       {{"QUORVEL_TEST_DEADLINE_MS", "-5"}, {"QUORVEL_TEST_MEMORY_BYTES", "1e3"}},
       kRequestDeadline,
       kMemoryCeilingBytes},
      {"blank around", {{"QUORVEL_TEST_DEADLINE_MS", " 250"}}, kRequestDeadline,
       kMemoryCeilingBytes},
  };
  for (const auto& c : kCases) {
    const RequestLimits limits = RequestLimitsFrom(c.environment);
    EXPECT_EQ(limits.deadline, c.deadline) << c.name;
    EXPECT_EQ(limits.memory_bytes, c.memory_bytes) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
