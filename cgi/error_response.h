// The error response: the page that replaces the whole response when a
// request cannot be read or handled.
#ifndef QUORVEL_CGI_ERROR_RESPONSE_H_
#define QUORVEL_CGI_ERROR_RESPONSE_H_

#include <string>
#include <string_view>
#include <vector>

#include "cgi/cgi_request.h"
#include "platform/status.h"

namespace quorvel {

// How the server speaks to the program.
enum class CgiInterface {
  kWindows,   // a profile file in, an output file out
  kStandard,  // the environment and standard input in, standard output out
};

// The content-type line of every response, normal and error. The pages are
// UTF-8: the program's own text is ASCII; the options, as the desktop
// program stores them, and file names are the system's 8-bit text, which is
// UTF-8 here; and a browser sends the search text in the encoding of the
// page that holds the form, which is this one.
inline constexpr char kContentTypeLine[] = "Content-type: text/html; charset=utf-8";

// `value` without its control characters (bytes 0 to 31 and 127), so that a
// value given by the server or the request cannot end its header line and
// start another one.
std::string HeaderValue(std::string_view value);

// The failure's public description (cgi/public_error.h), which names no path,
// followed by " (error #" + number + ")": "Unknown form field (error #32757)".
std::string ErrorMessage(const platform::Status& failure);

// The lines of the error response, without line ends. The first line is the
// status line "HTTP/1.0 500 Internal Error" for a Windows CGI server, whose
// output goes to the client as it stands, and the header
// "Status: 500 Internal Error" for a standard CGI server. The header lines
// take the request's values through HeaderValue; in the page, the executable path, the
// administrator's address and `error_message` are HTML-escaped, since they
// come from the request.
std::vector<std::string> ErrorResponseLines(const CgiRequest& request,
                                            std::string_view error_message,
                                            std::string_view http_date, CgiInterface interface);

}  // namespace quorvel

#endif  // QUORVEL_CGI_ERROR_RESPONSE_H_
