// Test-only: the LIKE pattern language read straight from its rules, the
// members of a list tried one by one against each character. Slow on long
// lists, but without tables or shortcuts, so that the compiled matcher of
// platform/like_pattern.h can be checked against it on any text and pattern
// (UTF-8, stray bytes and ranges of any code points included).
#ifndef QUORVEL_PLATFORM_TESTING_REFERENCE_LIKE_PATTERN_H_
#define QUORVEL_PLATFORM_TESTING_REFERENCE_LIKE_PATTERN_H_

#include <string_view>

namespace quorvel::testing {

// True when the whole of `text` matches the whole of `pattern`, as
// platform::LikeMatches defines it.
bool ReferenceLikeMatches(std::string_view text, std::string_view pattern);

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_REFERENCE_LIKE_PATTERN_H_
