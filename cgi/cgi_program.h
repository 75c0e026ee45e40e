// The start of the web search program: which interface the server speaks,
// reading the request, handling it, and the error response for a failure.
//
// A Windows CGI server names the request's profile file as the first word of
// the command line. A standard CGI server sets GATEWAY_INTERFACE; the request
// then comes from the environment and standard input, and the response goes
// to standard output. Under a standard CGI server the command line is never
// read: servers put words of the query string there (ISINDEX queries), and a
// visitor must not be able to name the file the program reads its request
// from and writes its response to.
#ifndef QUORVEL_CGI_CGI_PROGRAM_H_
#define QUORVEL_CGI_CGI_PROGRAM_H_

#include <string>
#include <vector>

#include "cgi/http_date.h"
#include "cgi/standard_cgi.h"

namespace quorvel {

// The text shown when the program is started by hand, and its title.
inline constexpr char kStartedByHandText[] = "Dit is een Windows CGI programma: Zoeken in Index";
inline constexpr char kStartedByHandTitle[] = "TORVAK Davaderira";

struct ProgramStart {
  std::vector<std::string> arguments;  // the command line after the program name
  Environment environment;
  int input_fd = 0;   // a standard CGI request body
  int output_fd = 1;  // a standard CGI response
  int error_fd = 2;   // what cannot be reported in a response
  // Reads the request body and the profile's files, and writes error_fd.
  platform::FileSystem* files = &platform::FileSystem::Default();
  LocalClock clock = SystemLocalTime;
  // Runs the request under its limits (cgi/request_limits.h): the memory
  // ceiling and the deadline hold for the whole process, so the program's
  // own start sets this, and tests that serve requests inside their own
  // process do not.
  bool enforce_limits = false;
};

// Serves one request and returns the process's exit status: 0 when a
// response (the error response included) was written or the program was
// started by hand, 1 when no response could be written at all (a profile
// that cannot be read, an output file that cannot be opened or written);
// the reason then goes to `error_fd`. The options are read from the registry
// store that QUORVEL_REGISTRY names. Memory that runs out while the request
// is read or handled gets the error response; so does a request that passes
// its deadline, when limits are enforced (the process then ends at once).
int RunCgiProgram(const ProgramStart& start);

}  // namespace quorvel

#endif  // QUORVEL_CGI_CGI_PROGRAM_H_
