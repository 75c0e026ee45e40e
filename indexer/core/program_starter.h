// Starting another program (the browser) from the desktop program: the
// program gets exactly the arguments given, never through a shell, and the
// caller does not wait for it. The program makes one (MakeQtProgramStarter in
// qt_program_starter.h) for ClassRegistry; tests record what would start.
#ifndef QUORVEL_INDEXER_CORE_PROGRAM_STARTER_H_
#define QUORVEL_INDEXER_CORE_PROGRAM_STARTER_H_

#include <string>
#include <vector>

#include "platform/status.h"

namespace quorvel {

// A program to start and its arguments, exactly as the program gets them.
struct StartCommand {
  std::string program;  // "" when there is nothing to start
  std::vector<std::string> arguments;
  friend bool operator==(const StartCommand&, const StartCommand&) = default;
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;

  // Starts `command` detached, its standard input empty. REQUIRES: a
  // program is named. A program that cannot be started fails with
  // platform::kFileNotFound and "File not found: " + the program, followed
  // by the system's reason in parentheses when there is one.
  virtual platform::Status StartDetached(const StartCommand& command) = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_PROGRAM_STARTER_H_
