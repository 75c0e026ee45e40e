// Reading a Windows CGI 1.1 request: the profile file the server wrote for
// this one request, with its [CGI] and [System] values and its list
// sections ([Accept], [Extra Headers], [Form Literal], [Form External],
// [Form Huge], [Form File]).
#ifndef QUORVEL_CGI_PROFILE_REQUEST_H_
#define QUORVEL_CGI_PROFILE_REQUEST_H_

#include <functional>
#include <string>
#include <string_view>

#include "cgi/cgi_request.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/status.h"

namespace quorvel {

// One value of the profile through a 4096-character buffer: at most 4095
// characters; "" for a missing key or an empty value. With an empty `key`,
// the key names of `section`, each followed by a NUL (see IniProfile for a
// list that does not fit).
std::string ReadProfileString(const platform::IniProfile& profile, std::string_view section,
                              std::string_view key);

// Opens the response file named by "Output File" (created anew or emptied).
using OpenOutputFile = std::function<platform::Status(const std::string& path)>;

// Fills *request from `profile`: the scalars in their order, then the lists.
// `open_output` is called right after "Output File" has been read; when it
// fails, reading stops and its failure is returned. A value that cannot be
// converted (a "Content Length" or "Server Port" that is not a number)
// fails the request only after the scalars have all been read, so the
// response file is open and the failure can still be reported in it.
// A list section fails the request when an entry lacks its form, a
// "Form External" file cannot be read to its stated length, or its key list
// was cut by the buffer; entries beyond a list's maximum are ignored.
// On failure *request holds what was read before it. "Form External" files
// are read through `files`.
platform::Status ReadProfileRequest(const platform::IniProfile& profile,
                                    const OpenOutputFile& open_output, CgiRequest* request,
                                    platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_CGI_PROFILE_REQUEST_H_
