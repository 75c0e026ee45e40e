#include "cgi/request_values.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Int32Case {
  const char* text;
  long number;  // 0: the failure number expected instead
  std::int32_t value;
};

constexpr Int32Case kInt32Cases[] = {
    // Whole decimal numbers with an optional sign; spaces around them go.
    {"0", 0, 0},
    {"1234", 0, 1234},
    {" 80 ", 0, 80},
    {"-1", 0, -1},
    {"+7", 0, 7},
    // The full 32-bit range, and one past each end.
    {"2147483647", 0, 2147483647},
    {"-2147483648", 0, INT32_MIN},
    {"2147483648", platform::kOverflow, 0},
    {"-2147483649", platform::kOverflow, 0},
    {"99999999999999999999", platform::kOverflow, 0},
    // Anything else is not a number, the empty text included.
    {"", platform::kTypeMismatch, 0},
    {"-", platform::kTypeMismatch, 0},
    {"12abc", platform::kTypeMismatch, 0},
    {"1 2", platform::kTypeMismatch, 0},
    {"0x10", platform::kTypeMismatch, 0},
    {"1.5", platform::kTypeMismatch, 0},
};

TEST(ParseInt32Test, FollowsTheTable) {
  for (const Int32Case& c : kInt32Cases) {
    std::int32_t value = 42;
    const platform::Status status = ParseInt32(c.text, "Content Length", &value);
    if (c.number == 0) {
      EXPECT_TRUE(status.ok()) << '"' << c.text << "\": " << status.ToString();
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(status.number(), c.number) << '"' << c.text << '"';
      EXPECT_EQ(value, 42) << "changed on failure: \"" << c.text << '"';
      EXPECT_NE(status.description().find(std::string("Content Length \"") + c.text + "\""),
                std::string::npos)
          << status.description();
    }
  }
}

struct LeadingNumberCase {
  const char* text;
  std::int64_t value;
};

constexpr LeadingNumberCase kLeadingNumberCases[] = {
    // The number at the start, up to the first other character.
    {"-18000", -18000},
    {"3600", 3600},
    {"  +60", 60},
    {"7200 seconds", 7200},
    {"12.75", 12},
    // No number at the start gives 0.
    {"", 0},
    {"abc", 0},
    {"-", 0},
    {"x100", 0},
    // Absurd values stop growing instead of overflowing.
    {"99999999999999999999999", 1'000'000'000'000},
    {"-99999999999999999999999", -1'000'000'000'000},
};

TEST(LeadingNumberTest, FollowsTheTable) {
  for (const LeadingNumberCase& c : kLeadingNumberCases) {
    EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(IsYesTest, OnlyAnUpperCaseYCounts) {
  EXPECT_TRUE(IsYes("Yes"));
  EXPECT_TRUE(IsYes("Y"));
  EXPECT_FALSE(IsYes("yes"));
  EXPECT_FALSE(IsYes("No"));
  EXPECT_FALSE(IsYes(""));
  EXPECT_FALSE(IsYes(" Yes"));
}

}  // namespace
}  // namespace quorvel
