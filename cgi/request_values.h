// Conversions of request values from their text, shared by both ways a
// request arrives (the Windows CGI profile and the standard CGI environment).
#ifndef QUORVEL_CGI_REQUEST_VALUES_H_
#define QUORVEL_CGI_REQUEST_VALUES_H_

#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

// A request that cannot be read fails with a run-time error number
// (platform/failure_numbers.h), the number its error page shows.

// Converts `text` (spaces around it allowed, an optional sign, decimal
// digits) to a signed 32-bit number. Fails with kTypeMismatch when it is not
// such a number (the empty text included) and kOverflow when it is out of
// range; `what` names the value in the description. *value is unchanged on
// failure.
platform::Status ParseInt32(std::string_view text, std::string_view what, std::int32_t* value);

// The whole number at the start of `text` after leading blanks (an optional
// sign and digits, up to the first other character); 0 when the text does
// not start with a number. Very large numbers stop growing at 10^12.
std::int64_t LeadingNumber(std::string_view text);

// True when the first character of `text` is "Y" (case counts: "yes" is false).
bool IsYes(std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CGI_REQUEST_VALUES_H_
