/*
 * Maps a failure's number to one of a fixed set of visitor texts, and separately decides whether a
 * failure has to end the whole request. Both functions look at the number alone, so whatever a
 * description carries cannot leak into the answer. Neither keeps any state.
 */
#include "cgi/public_error.h"

#include "cgi/cgi_request.h"
#include "cgi/request_values.h"
#include "cgi/standard_cgi.h"
#include "common/row_evaluation.h"
#include "common/search_words.h"
#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

// The database engine's result code of an engine failure (SQLITE_NOMEM).
constexpr long kEngineOutOfMemory = platform::kEngineErrorBase + 7;

}  // namespace

// Numbers with a text of their own are matched first, then the range of engine failures, and what
// remains becomes "Internal error". A new failure number without a case therefore still gets a
// harmless general text.
std::string PublicDescription(const platform::Status& failure) {
  switch (failure.number()) {
    case platform::kUnknownFormField:
      return "Unknown form field";
    case platform::kRequestTooLong:
      return "The request took too long";
    // The engine reports exhausted memory under its own number. Without the second label it would
    // miss this text and fall through to the checks after the switch.
    case platform::kOutOfMemory:
    case kEngineOutOfMemory:
      return "Out of memory";
    case platform::kExpressionTooComplex:
      return TooManySearchWordsText();
    case platform::kSearchWordTooLong:
      return SearchWordTooLongText();
    case platform::kInvalidProcedureCall:
      return "Invalid procedure call or argument";
    case platform::kOverflow:
      return "Overflow";
    case platform::kTypeMismatch:
      return "Type mismatch";
    case platform::kInputPastEndOfFile:
      return "Input past end of file";
    case platform::kBadRequestBody:
      return "The request body is malformed";
    case platform::kRequestBodyTooLarge:
      return "The request body is too large";
    case platform::kUnsupportedContentType:
      return "The request body is not form data";
    case platform::kCouldNotFindFile:
      return "The index database could not be found";
    case platform::kNotAnIndexDatabase:
      return "The index database has an unrecognized format";
    case platform::kChangedWhileRead:
      return "The index database changed while it was read; please search again";
    case platform::kServerUnreachable:
      return "The index server could not be reached";
    case platform::kServerDatabaseNotFound:
      return "The index database could not be found";
    case platform::kServerAccessDenied:
      return "The index database may not be read";
    case platform::kServerConnectionLost:
      return "The connection to the index server was lost; please search again";
    // Two different setup mistakes share one text, so a visitor cannot tell which of them
    // occurred.
    case platform::kPasswordInAddress:
    case platform::kServerAddressInvalid:
      return "The index database is not set up correctly";
    default:
      break;
  }
  // Has to stay after the switch, so that it catches only those engine failures that have no more
  // specific text.
  if (platform::IsEngineFailureNumber(failure.number())) {
    return "The index database could not be read";
  }
  return "Internal error";
}

bool EndsTheRequest(const platform::Status& failure) {
  // The comparison is strict: a number equal to kFrameworkErrorBase does not end the request. The
  // two memory numbers are listed separately so that they count wherever they lie relative to that
  // base.
  return failure.number() > platform::kFrameworkErrorBase || failure.number() == platform::kOutOfMemory ||
         failure.number() == kEngineOutOfMemory;
}

}  // namespace quorvel
