#include "cgi/http_date.h"

#include <time.h>

#include <cstdio>

namespace quorvel {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

std::string FormatHttpDate(const std::tm& local_time, std::int64_t gmt_offset_seconds) {
  // The local fields are counted as if they were GMT, so the offset is plain
  // arithmetic on seconds and no time-zone rule of this machine takes part.
  std::tm fields = local_time;
  fields.tm_isdst = 0;
  const std::time_t gmt = ::timegm(&fields) - static_cast<std::time_t>(gmt_offset_seconds);
  std::tm t{};
  if (::gmtime_r(&gmt, &t) == nullptr) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace quorvel
