// The clock of the web search and the date of its error response. Tests
// pass a clock of their own, so no output depends on when it ran.
#ifndef QUORVEL_CGI_HTTP_DATE_H_
#define QUORVEL_CGI_HTTP_DATE_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace quorvel {

// Returns the present local date and time, broken down (tm_gmtoff set).
using LocalClock = std::function<std::tm()>;

// The system's clock in the system's time zone.
std::tm SystemLocalTime();

// `local_time` minus `gmt_offset_seconds` (local time minus GMT), as
// "ddd dd mmm yyyy hh:mm:ss GMT" with English day and month abbreviations
// and a 24-hour clock, no comma: "Tue 04 Mar 2025 15:00:00 GMT". The fields
// of `local_time` are taken as they stand (tm_isdst and tm_gmtoff are not
// consulted), and out-of-range fields roll over as mktime rolls them.
std::string FormatHttpDate(const std::tm& local_time, std::int64_t gmt_offset_seconds);

}  // namespace quorvel

#endif  // QUORVEL_CGI_HTTP_DATE_H_
