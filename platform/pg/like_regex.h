// The LIKE pattern language of the index (platform/like_pattern.h) turned
// into a regular expression of the database server, so that a server store
// judges LIKE on the server with exactly the verdicts LikePattern gives.
//
// The expression is anchored at both ends and written for the server's
// advanced regular expressions used case-sensitively (the ~ operator): the
// letters A to Z and a to z stand as [aA], so only they compare without
// regard to case, whatever the server's locale; every other character is
// itself, and every character that could mean something to the server is
// written as an escape. Pure.
#ifndef QUORVEL_PLATFORM_PG_LIKE_REGEX_H_
#define QUORVEL_PLATFORM_PG_LIKE_REGEX_H_

#include <string>
#include <string_view>

namespace quorvel::platform::pg {

// The expression for `pattern` (UTF-8). Text on the server is valid UTF-8
// and holds no NUL, so the rule of LikePattern for stray bytes never comes
// into play.
std::string LikeToRegex(std::string_view pattern);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_LIKE_REGEX_H_
