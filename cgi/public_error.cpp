#include "cgi/public_error.h"

#include "cgi/cgi_request.h"
#include "cgi/request_values.h"
#include "cgi/standard_cgi.h"
#include "common/row_evaluation.h"
#include "common/search_words.h"
#include "platform/database.h"

namespace quorvel {
namespace {

// The database engine's result code of an engine failure (SQLITE_NOMEM).
constexpr long kEngineOutOfMemory = platform::kEngineErrorBase + 7;

}  // namespace

std::string PublicDescription(const platform::Status& failure) {
  switch (failure.number()) {
    case kUnknownFormField:
      return "Unknown form field";
    case kRequestTooLong:
      return "The request took too long";
    case kOutOfMemory:
    case kEngineOutOfMemory:
      return "Out of memory";
    case kTooManySearchWords:
      return TooManySearchWordsText();
    case kInvalidArgument:  // also kInvalidProcedureCall
      return "Invalid procedure call or argument";
    case kOverflow:
      return "Overflow";
    case kTypeMismatch:
      return "Type mismatch";
    case kInputPastEndOfFile:
      return "Input past end of file";
    case kBadRequestBody:
      return "The request body is malformed";
    case kRequestBodyTooLarge:
      return "The request body is too large";
    case kUnsupportedContentType:
      return "The request body is not form data";
    case platform::kFileNotFound:
      return "The index database could not be found";
    case platform::kNotAnIndexDatabase:
      return "The index database has an unrecognized format";
    default:
      break;
  }
  if (failure.number() > platform::kEngineErrorBase &&
      failure.number() < platform::kEngineErrorBase + 1000) {
    return "The index database could not be read";
  }
  return "Internal error";
}

bool EndsTheRequest(const platform::Status& failure) {
  return failure.number() > kFrameworkErrorBase || failure.number() == kOutOfMemory ||
         failure.number() == kEngineOutOfMemory;
}

}  // namespace quorvel
