/*
 * Builds the text of the error page from the request and a failure, as plain lines that the caller
 * writes out. ErrorMessage gives the text for the PRE line, and ErrorResponseLines sets it between
 * the headers, cleaned by HeaderValue, and the closing address.
 */
#include "cgi/error_response.h"

#include "cgi/public_error.h"
#include "common/html_escape.h"

namespace quorvel {

std::string ErrorMessage(const platform::Status& failure) {
  return PublicDescription(failure) + " (error #" + std::to_string(failure.number()) + ")";
}

std::string HeaderValue(std::string_view value) {
  std::string kept;
  kept.reserve(value.size());
  for (const char c : value) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would count as -61,
    // fall below 0x20 and be dropped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) kept += c;
  }
  return kept;
}

std::vector<std::string> ErrorResponseLines(const CgiRequest& request,
                                            std::string_view error_message,
                                            std::string_view http_date, CgiInterface interface) {
  // Escaping also turns quotes into entities, so an address cannot end the HREF attribute it is
  // put into. The headers are not HTML and take their values unescaped.
  const std::string program = HtmlEscape(request.executable_path);
  const std::string admin = HtmlEscape(request.server_admin);
  return {
      interface == CgiInterface::kWindows ? "HTTP/1.0 500 Internal Error"
                                          : "Status: 500 Internal Error",
      "Server: " + HeaderValue(request.server_software),
      "Date: " + HeaderValue(http_date),
      kContentTypeLine,
      "",
      "<HTML><HEAD>",
      "<TITLE>Error in " + program + "</TITLE>",
      "</HEAD><BODY>",
      "<H1>Error in " + program + "</H1>",
      "An internal Visual Basic error has occurred in " + program + ".",
      "<PRE>" + HtmlEscape(error_message) + "</PRE>",
      "<I>Please</I> note what you were doing when this problem occurred,",
      "so we can identify and correct it. Write down the Web page you were using,",
      "any data you may have entered into a form or search box, and",
      "anything else that may help us duplicate the problem. Then contact the",
      "administrator of this service: ",
      "<A HREF=\"mailto:" + admin + "\">",
      "<ADDRESS>&lt;" + admin + "&gt;</ADDRESS>",
      "</A></BODY></HTML>",
  };
}

}  // namespace quorvel
