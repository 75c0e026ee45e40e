// Reading a standard CGI/1.1 request, as Linux web servers hand it over:
// the request in environment variables, the body on standard input. It
// fills the same request record a Windows CGI profile fills, so everything
// after reading is shared.
//
// Only one body encoding is read: application/x-www-form-urlencoded, decoded
// into the form fields ("+" is a space, %XX a byte). A body is read only up
// to CONTENT_LENGTH bytes and never beyond kMaxRequestBody; a body that is
// too large, a CONTENT_LENGTH that is not a number or promises more than
// arrives, a malformed %-escape and any other content type fail the request
// with a failure the error response shows.
#ifndef QUORVEL_CGI_STANDARD_CGI_H_
#define QUORVEL_CGI_STANDARD_CGI_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cgi/cgi_request.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

// The largest request body read, in bytes. The search form sends a few
// dozen; anything near this is not a search.
inline constexpr std::size_t kMaxRequestBody = 1 << 20;

// A body that cannot be read fails with kBadRequestBody,
// kRequestBodyTooLarge or kUnsupportedContentType (platform/failure_numbers.h).

// The environment as name/value pairs, in the order the process got them.
using Environment = std::vector<NamedValue>;

// The environment of this process.
Environment SystemEnvironment();

// The value of `name`, or nullptr when it is not set.
const std::string* FindVariable(const Environment& environment, std::string_view name);

// Decodes an application/x-www-form-urlencoded `body` into *fields (appended,
// at most kMaxFormFields in all; pairs beyond are ignored). A pair without
// "=" is a field with an empty value; empty pairs are skipped. Fails with
// kBadRequestBody on a "%" not followed by two hexadecimal digits; *fields
// is then unchanged.
platform::Status DecodeFormBody(std::string_view body, std::vector<NamedValue>* fields);

// Fills *request from `environment` and, when CONTENT_LENGTH is above 0,
// from exactly that many bytes read from `body_fd`. `gmt_offset_seconds`
// (local time minus GMT) becomes the request's GMT offset. The output and
// content files stay "": the response goes to standard output. On failure
// *request holds the environment's values, so the error response can name
// the program and its server.
platform::Status ReadStandardRequest(const Environment& environment, int body_fd,
                                     std::int64_t gmt_offset_seconds, CgiRequest* request);

// The two halves of ReadStandardRequest: the values taken as they are from
// the environment (this cannot fail), then the numbers and the body.
void ReadStandardVariables(const Environment& environment, std::int64_t gmt_offset_seconds,
                           CgiRequest* request);
// The body is read through `files`.
platform::Status ReadStandardBody(const Environment& environment, int body_fd,
                                  CgiRequest* request,
                                  platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_CGI_STANDARD_CGI_H_
