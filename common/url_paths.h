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

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

// The most of a shortcut file ReadUrlShortcut reads, in bytes. A shortcut
// holds a few lines; a result page lists a shortcut on every search that
// finds it, so a huge file must not be read whole each time.
inline constexpr std::size_t kMaxShortcutBytes = 64 * 1024;

// Reads the Internet-shortcut file `path` and stores in *url the value of its
// last item that starts with "URL" (from the item's fifth character), or ""
// when none does. Only the first kMaxShortcutBytes of the file are read; an
// item cut there ends there. Fails when the file cannot be opened or read;
// *url is then unchanged.
//
// The file is read only as a regular file below the folder `root` (the
// documents' folder), opened through a platform::FolderTree on it: a path
// outside it, a link that leads out of it, a folder, a pipe or a device
// fails at once, so a shortcut replaced after indexing can neither hold a
// search up nor bring a line of a file elsewhere into a page.
platform::Status ReadUrlShortcut(const std::string& root, const std::string& path,
                                 std::string* url);

// True when `url` starts with "http://" or "https://", in any letter case:
// the only addresses a shortcut may put into a page (a "javascript:" or
// "data:" address would run in the search site's origin when clicked).
bool IsWebAddress(std::string_view url);

// True when an option that a page uses as an address (`http` before every
// local link, `background` in the body tag) may go into a page: empty, a
// web address (IsWebAddress), or a relative path: no scheme of its own (no
// ":" before the first "/", "?" or "#", so not "javascript:" nor "data:")
// and not another host ("//host", "\\host"). A value with a control
// character is never one: a browser drops tabs and line ends from an
// address, so "java<TAB>script:" would run as "javascript:".
bool IsPageAddress(std::string_view value);

// What the programs say of an option IsPageAddress refuses, which they then
// use as if it were empty: names the option, not its value.
std::string RefusedAddressOptionText(std::string_view option);

// `path` with every byte other than A-Z a-z 0-9 - . _ ~ / written as "%"
// and two upper-case hexadecimal digits, so a file name with a blank, "#",
// "?" or "%" links to itself.
std::string PercentEncodePath(std::string_view path);

// Appends PercentEncodePath of `path` with every "\" taken as "/" (as
// ToForwardSlashes turns it) to *out.
void AppendLinkPath(std::string_view path, std::string* out);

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
// A view into `path`.
std::string_view FileNamePart(std::string_view path);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_URL_PATHS_H_
