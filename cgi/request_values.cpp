/*
 * Turns the text of request values into numbers and flags. The 32-bit parser is strict and reports
 * bad text through a Status, while the leading-number reader and the yes test take whatever text
 * they get and give 0 or false when nothing matches. No state is shared between them.
 */
#include "cgi/request_values.h"

#include <string>

#include "platform/ascii_text.h"

namespace quorvel {

platform::Status ParseInt32(std::string_view text, std::string_view what, std::int32_t* value) {
  std::string_view rest = platform::Trim(text, platform::kSpace);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::string quoted = std::string(what) + " \"" + std::string(text) + "\"";
  if (rest.empty()) {
    return platform::Status::Failure(platform::kTypeMismatch,
                                     "Type mismatch: " + quoted + " is not a number");
  }
  std::int64_t number = 0;
  for (char c : rest) {
    if (!platform::IsAsciiDigit(c)) {
      return platform::Status::Failure(platform::kTypeMismatch,
                                       "Type mismatch: " + quoted + " is not a number");
    }
    number = number * 10 + (c - '0');
    // The bound is one above INT32_MAX because the sign is applied only after the loop: the digits
    // of -2147483648 must get through, and a positive 2147483648 is caught by the range test
    // below. Stopping here also keeps the next multiplication by 10 far inside 64 bits.
    if (number > std::int64_t{INT32_MAX} + 1) {
      return platform::Status::Failure(platform::kOverflow, "Overflow: " + quoted);
    }
  }
  if (negative) number = -number;
  if (number > INT32_MAX || number < INT32_MIN) {
    return platform::Status::Failure(platform::kOverflow, "Overflow: " + quoted);
  }
  *value = static_cast<std::int32_t>(number);
  return platform::Status();
}

std::int64_t LeadingNumber(std::string_view text) {
  constexpr std::int64_t kLimit = 1'000'000'000'000;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t number = 0;
  for (; i < text.size() && platform::IsAsciiDigit(text[i]); ++i) {
    // Once the limit is reached further digits are passed over: a long run of nines stands at
    // 9999999999999 after thirteen digits, stays there, and the clamp below makes it 10^12.
    if (number < kLimit) number = number * 10 + (text[i] - '0');
  }
  if (number > kLimit) number = kLimit;
  return negative ? -number : number;
}

bool IsYes(std::string_view text) { return !text.empty() && text.front() == 'Y'; }

}  // namespace quorvel
