// Conversions of request values from their text, shared by both ways a
// request arrives (the Windows CGI profile and the standard CGI environment).
#ifndef QUORVEL_CGI_REQUEST_VALUES_H_
#define QUORVEL_CGI_REQUEST_VALUES_H_

#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

// Failure numbers of a request that cannot be read; they are the numbers the
// error page shows, so they follow the classic runtime's numbering.
inline constexpr long kInvalidProcedureCall = 5;  // a value lacks its form
inline constexpr long kOverflow = 6;              // a number out of range
inline constexpr long kTypeMismatch = 13;         // not a number
inline constexpr long kInputPastEndOfFile = 62;   // a file shorter than its stated length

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
