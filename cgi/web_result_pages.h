// The web search's part of the result pages of the `pagesize` option: the
// further pages are asked for with a GET whose query string carries the
// form's fields ("dZoeken", "exactmatch", "page"), read with the limits of
// a POST body, and the page number travels in the "page" field.
#ifndef QUORVEL_CGI_WEB_RESULT_PAGES_H_
#define QUORVEL_CGI_WEB_RESULT_PAGES_H_

#include <string>
#include <string_view>

#include "cgi/cgi_request.h"
#include "platform/status.h"

namespace quorvel {

// The form field of the page number.
inline constexpr char kPageField[] = "page";

// True for a GET whose query string asks for a search: it holds a
// "dZoeken" field.
bool IsSearchGet(const CgiRequest& request);

// Decodes the query string of a search GET into the request's form fields,
// as a POST body is decoded (DecodeFormBody, at most kMaxFormFields, a query
// string of at most kMaxRequestBody bytes). Fails with kRequestBodyTooLarge
// or kBadRequestBody as a POST would; the fields are then unchanged.
platform::Status TakeQueryFields(CgiRequest* request);

// The line the error log gets for a `pagesize` option that is neither off
// nor a page size.
std::string RefusedPageSizeText(std::string_view option);

}  // namespace quorvel

#endif  // QUORVEL_CGI_WEB_RESULT_PAGES_H_
