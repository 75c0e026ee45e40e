// Small string functions that cut links into host and path, turn paths into
// URL paths, take the file name off a path and read Internet-shortcut files.
//
// They search for fixed substrings, case-sensitively, and cut at the first
// (or last) match; they do not parse URLs by any standard grammar. Callers
// rely on the exact cutting rules, including the answers for malformed input.
// Paths use "/" as their separator (FileNamePart); ToForwardSlashes still
// turns "\" into "/".
#ifndef QUORVEL_COMMON_URL_PATHS_H_
#define QUORVEL_COMMON_URL_PATHS_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

// Reads the Internet-shortcut file `path` and stores in *url the value of its
// last item that starts with "URL" (from the item's fifth character), or ""
// when none does. Fails when the file cannot be opened or read; *url is then
// unchanged.
platform::Status ReadUrlShortcut(const std::string& path, std::string* url);

// The name up to the first ".url" (case-sensitive); the name when it has none.
std::string StripUrlSuffix(std::string_view name);

// The text without its last two characters when it holds `"` followed by `>`
// anywhere; otherwise the text.
std::string StripTagClose(std::string_view text);

// The text between the first "//" and the next "/" (port included); "" when
// there is no "//" or the text holds "ftp://" anywhere.
std::string UrlHost(std::string_view url);

// Everything after the first "/" that follows the first "//"; "" when either
// is missing.
std::string UrlPath(std::string_view url);

// Turns every "\" of `path` into "/", in place, and returns the result.
std::string ToForwardSlashes(std::string& path);

// The part of `path` after its last "/"; the path itself when it has none.
std::string FileNamePart(std::string_view path);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_URL_PATHS_H_
