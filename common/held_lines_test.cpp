#include "common/held_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Lines of every shape come back as they went in, in order: empty ones,
// ones holding line ends or NULs, one larger than a block, and enough to
// fill several blocks.
TEST(HeldLinesTest, PassesOnEveryLineAsKept) {
  std::vector<std::string> lines = {"", "<tr><td>a</td></tr>", std::string("nul\0in", 6),
                                    "cr\r\nlf\n", std::string(3u << 20, 'x'), ""};
  for (int i = 0; i < 20000; ++i) lines.push_back("row " + std::to_string(i) + std::string(i % 300, 'y'));
  HeldLines held;
  const LineSink keep = held.Sink();
  for (const std::string& line : lines) ASSERT_TRUE(keep(line).ok());

  std::vector<std::string> passed;
  ASSERT_TRUE(held
                  .PassOn([&passed](std::string_view line) {
                    passed.emplace_back(line);
                    return platform::Status();
                  })
                  .ok());
  EXPECT_EQ(passed, lines);
  EXPECT_TRUE(held.empty());
}

// A sink that fails stops the passing on; the rest is dropped, not passed
// on later.
TEST(HeldLinesTest, StopsAtTheSinksFailure) {
  HeldLines held;
  for (const char* line : {"one", "two", "three"}) held.Add(line);
  std::vector<std::string> passed;
  const platform::Status status = held.PassOn([&passed](std::string_view line) {
    passed.emplace_back(line);
    return passed.size() == 2 ? platform::Status::Failure(71, "write response: full")
                              : platform::Status();
  });
  EXPECT_EQ(status.description(), "write response: full");
  EXPECT_EQ(passed, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.PassOn([](std::string_view) { return platform::Status(); }).ok());
}

}  // namespace
}  // namespace quorvel
