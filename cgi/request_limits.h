// The bounds one web request runs under, so that no request, however it is
// made, holds a processor or the server's memory: a wall-clock deadline and
// a memory ceiling. Past either the visitor gets the error response.
//
// The web server does not stop a program whose visitor has gone away, so
// the program stops itself: when the deadline passes before the response has
// begun to go out, a timer signal writes the error response prepared for
// this request and ends the process at once. The signal handler only writes
// and exits (both safe in a signal handler); it allocates nothing and takes
// no lock, so it works whatever the program was doing, inside the database
// engine included.
//
// One process serves one request, so there is one deadline per process.
#ifndef QUORVEL_CGI_REQUEST_LIMITS_H_
#define QUORVEL_CGI_REQUEST_LIMITS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "cgi/standard_cgi.h"
#include "platform/status.h"

namespace quorvel {

// How long one request may take, from the program's start.
inline constexpr std::chrono::milliseconds kRequestDeadline{20000};
// The most memory the program may take for its data (heap and private
// mappings; the index file read through its map does not count). A search
// of the largest body needs a few megabytes; a search that lists a whole
// large site holds its page of a few tens of megabytes.
inline constexpr std::uint64_t kMemoryCeilingBytes = std::uint64_t{256} << 20;
// When the deadline finds the response going out already, the writing gets
// this much longer before the process ends anyway (a server that stopped
// reading must not keep it).
inline constexpr std::chrono::milliseconds kResponseGrace{5000};

struct RequestLimits {
  std::chrono::milliseconds deadline = kRequestDeadline;
  std::uint64_t memory_bytes = kMemoryCeilingBytes;
};

// The limits of a request started with `environment`. The test settings
// QUORVEL_TEST_DEADLINE_MS and QUORVEL_TEST_MEMORY_BYTES (decimal) lower a
// limit; they never raise one, and a value that is not a positive number is
// ignored.
RequestLimits RequestLimitsFrom(const Environment& environment);

// False in a build with AddressSanitizer, whose shadow memory counts against
// any ceiling; ApplyMemoryCeiling then does nothing.
bool MemoryCeilingSupported();

// Sets the process's data ceiling (RLIMIT_DATA) to `bytes`: an allocation
// beyond it fails (operator new throws std::bad_alloc, the database engine
// reports that it is out of memory). Fails when the system refuses.
platform::Status ApplyMemoryCeiling(std::uint64_t bytes);

// Starts the deadline: `deadline` from now. Until a response has been
// prepared (SetDeadlineResponse) the deadline can only end the process with
// a line on standard error and exit status 1.
void ArmDeadline(std::chrono::milliseconds deadline);

// The response the deadline writes to `fd`, as it goes out (line ends
// included), and the line it writes to standard error. Replaces the one
// prepared before, so it can be made more complete as the request is read.
void SetDeadlineResponse(int fd, std::string response, std::string log_line);

// Called once the response begins to go out: from now on the deadline only
// gives the writing kResponseGrace more. Harmless when no deadline is armed.
void ClaimResponse();

// Stops the deadline and forgets the prepared response.
void DisarmDeadline();

}  // namespace quorvel

#endif  // QUORVEL_CGI_REQUEST_LIMITS_H_
