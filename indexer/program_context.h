// The program-wide objects every window of the desktop program works with:
// the option variables, the registry access, the general utilities and the
// dialogs. The main window owns the first three; the dialogs outlive it.
// Other windows keep a copy.
#ifndef QUORVEL_INDEXER_PROGRAM_CONTEXT_H_
#define QUORVEL_INDEXER_PROGRAM_CONTEXT_H_

namespace quorvel {

class ClassAlgemeen;
class ClassRegistry;
class Dialogs;
class modQuorvel;

struct ProgramContext {
  modQuorvel* settings = nullptr;       // the option variables
  ClassRegistry* objRegistry = nullptr;
  ClassAlgemeen* objAlgemeen = nullptr;
  Dialogs& dialogs;                     // every message, input and file box
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_PROGRAM_CONTEXT_H_
