// What a visitor of the web search is told about a failure: its number and a
// description of what went wrong that names no file, folder or server detail.
//
// Failure descriptions inside the program name the operation and the file
// ("open /srv/site/db/Quorvel.mdb: the file does not exist") and may carry
// the database engine's own message; that is what the server's error log
// needs and what a stranger must not see. The public description depends on
// the failure's number only, never on its description.
#ifndef QUORVEL_CGI_PUBLIC_ERROR_H_
#define QUORVEL_CGI_PUBLIC_ERROR_H_

#include <string>

#include "platform/status.h"

namespace quorvel {

// The limits a request runs under (see request_limits.h) fail with
// kOutOfMemory (memory ran out) and kRequestTooLong (the request outlived its
// deadline), both of platform/failure_numbers.h; both are answered with the
// error response.

// A fixed text for the number of `failure`: the standard description of the
// errors this program raises, a plain one for each kind of database failure,
// and "Internal error" for any other number.
std::string PublicDescription(const platform::Status& failure);

// True for a failure that must end the request with the error response
// wherever it occurs: a framework failure (above kFrameworkErrorBase) or
// exhausted memory, also when the database engine reports it.
bool EndsTheRequest(const platform::Status& failure);

}  // namespace quorvel

#endif  // QUORVEL_CGI_PUBLIC_ERROR_H_
