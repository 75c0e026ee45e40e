#include "cgi/http_date.h"

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 1;       // not consulted
  t.tm_gmtoff = 3600;   // not consulted either: the offset is the argument
  return t;
}

struct DateCase {
  std::tm local;
  std::int64_t offset;
  const char* text;
};

TEST(FormatHttpDateTest, SubtractsTheOffsetFromTheLocalTime) {
  const DateCase cases[] = {
      // Five hours behind GMT: 10:00 local is 15:00 GMT.
      {LocalTime(2025, 3, 4, 10, 0, 0), -18000, "Tue 04 Mar 2025 15:00:00 GMT"},
      // No offset: the local time unchanged.
      {LocalTime(2025, 3, 4, 10, 0, 0), 0, "Tue 04 Mar 2025 10:00:00 GMT"},
      // Ahead of GMT, across midnight to the day before.
      {LocalTime(2025, 3, 1, 0, 30, 5), 3600, "Fri 28 Feb 2025 23:30:05 GMT"},
      // Behind GMT, across the year's end.
      {LocalTime(1999, 12, 31, 22, 59, 59), -7200, "Sat 01 Jan 2000 00:59:59 GMT"},
      // A leap day.
      {LocalTime(2024, 2, 29, 12, 0, 0), 0, "Thu 29 Feb 2024 12:00:00 GMT"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(FormatHttpDate(c.local, c.offset), c.text) << "offset " << c.offset;
  }
}

TEST(FormatHttpDateTest, UsesEveryEnglishMonthAndDayAbbreviation) {
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    const std::string text = FormatHttpDate(LocalTime(2025, month, 15, 8, 5, 9), 0);
    EXPECT_EQ(text.substr(7, 3), months[month - 1]) << text;
    EXPECT_EQ(text.substr(3), std::string(" 15 ") + months[month - 1] + " 2025 08:05:09 GMT");
  }
  const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int day = 0; day < 7; ++day) {
    // 2025-09-01 is a Monday.
    EXPECT_EQ(FormatHttpDate(LocalTime(2025, 9, 1 + day, 0, 0, 0), 0).substr(0, 3), days[day]);
  }
}

}  // namespace
}  // namespace quorvel
