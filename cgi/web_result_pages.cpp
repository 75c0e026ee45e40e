/*
 * Lets a GET stand in for a search POST. IsSearchGet decides from the query string alone,
 * TakeQueryFields then decodes it again into the request's form fields, and a third function words
 * the log line for an unusable page size.
 */
#include "cgi/web_result_pages.h"

#include <vector>

#include "cgi/standard_cgi.h"
#include "common/result_pages.h"
#include "common/schema.h"
#include "platform/failure_numbers.h"

namespace quorvel {

bool IsSearchGet(const CgiRequest& request) {
  std::vector<NamedValue> fields;
  // An overlong string is not decoded here; the raw text lookup still claims it as a search, so
  // that TakeQueryFields can report the failure.
  if (request.query_string.size() > kMaxRequestBody ||
      !DecodeFormBody(request.query_string, &fields).ok()) {
    // A query string that cannot be read is a search that fails as one.
    return request.query_string.find("dZoeken") != std::string::npos;
  }
  for (const NamedValue& field : fields) {
    if (field.name == "dZoeken") return true;
  }
  return false;
}

platform::Status TakeQueryFields(CgiRequest* request) {
  if (request->query_string.size() > kMaxRequestBody) {
    return platform::Status::Failure(
        platform::kRequestBodyTooLarge,
        "The query string of " + std::to_string(request->query_string.size()) +
            " bytes is longer than the " + std::to_string(kMaxRequestBody) + " bytes a search may send");
  }
  std::vector<NamedValue> fields;
  platform::Status status = DecodeFormBody(request->query_string, &fields);
  if (!status.ok()) return status;
  // Decoding into a local first is what keeps the old fields whole on failure.
  request->FormFields = std::move(fields);
  return platform::Status();
}

std::string RefusedPageSizeText(std::string_view option) {
  return std::string("the option ") + schema::kOptPageSize + " (\"" + std::string(option) +
         "\") is not a number from 1 to " + std::to_string(kMaxPageSize) +
         ": the result is one page of every hit";
}

}  // namespace quorvel
