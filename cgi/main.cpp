// CGIQuorvel: the web search, started once per request by the web server.
#include <string>
#include <vector>

#include "cgi/cgi_program.h"

int main(int argc, char** argv) {
  quorvel::ProgramStart start;
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  start.environment = quorvel::SystemEnvironment();
  start.enforce_limits = true;
  return quorvel::RunCgiProgram(start);
}
