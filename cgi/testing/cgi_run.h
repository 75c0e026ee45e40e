// Test-only: running the web search on a request, in this process through
// RunCgiProgram or as the built program, and reading what it answered.
#ifndef QUORVEL_CGI_TESTING_CGI_RUN_H_
#define QUORVEL_CGI_TESTING_CGI_RUN_H_

#include <ctime>
#include <string>
#include <vector>

#include "cgi/standard_cgi.h"

namespace quorvel::testing {

// Tuesday 4 March 2025, 10:00:00 local time.
std::tm FixedLocalTime();

// `text` cut at every CR LF; a final CR LF ends the last line and adds none.
// A lone LF or CR stays inside its line, so a wrong line end shows.
std::vector<std::string> CrLfLines(const std::string& text);

struct CgiRun {
  int exit_code = -1;
  std::string output;  // the output file (Windows CGI) or standard output
  std::string error;   // standard error
  std::vector<std::string> lines;  // CrLfLines(output)
};

// Runs RunCgiProgram in this process with the fixed clock, `arguments` as
// its command line and `environment`; `output_file` is what it read as the
// response file ("" when the response goes to standard output). The
// program reads its body and writes its error log through `files`.
CgiRun RunInProcess(const std::vector<std::string>& arguments, const Environment& environment,
                    const std::string& output_file, const std::string& body = "",
                    platform::FileSystem& files = platform::FileSystem::Default());

// The built CGIQuorvel beside the running test binary.
std::string ProgramPath();

// Runs the built program with exactly `environment` (nothing inherited),
// `arguments`, and `body` on its standard input. With `hold_input_open` the
// input stays open after the body until the program ends, as a client that
// stops sending leaves it. A `launcher` (an absolute path first) starts the
// program, given it and `arguments` after its own.
CgiRun RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                  const std::string& body = "", bool hold_input_open = false,
                  const std::vector<std::string>& launcher = {});

}  // namespace quorvel::testing

#endif  // QUORVEL_CGI_TESTING_CGI_RUN_H_
