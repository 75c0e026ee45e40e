// The program-wide objects every window of the desktop program works with:
// the option variables, the registry access and the general utilities. The
// main window owns them; other windows get a reference.
#ifndef QUORVEL_INDEXER_PROGRAM_CONTEXT_H_
#define QUORVEL_INDEXER_PROGRAM_CONTEXT_H_

namespace quorvel {

class ClassAlgemeen;
class ClassRegistry;
class modQuorvel;

struct ProgramContext {
  modQuorvel* settings = nullptr;       // the option variables
  ClassRegistry* objRegistry = nullptr;
  ClassAlgemeen* objAlgemeen = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_PROGRAM_CONTEXT_H_
