// The command-line form that copies an index between stores:
// Quorvel --copy-index FROM TO. It opens no window and runs no indexing;
// the copy itself is common/index_copy.h.
#ifndef QUORVEL_INDEXER_CORE_COPY_COMMAND_H_
#define QUORVEL_INDEXER_CORE_COPY_COMMAND_H_

#include <ostream>
#include <string_view>

#include "platform/file_system.h"

namespace quorvel {

inline constexpr char kCopyIndexOption[] = "--copy-index";

// Runs the copy that `argv` asks for (kCopyIndexOption followed by FROM and
// TO, each a folder, the index file in one, or a server's connection
// address; nothing else on the line). On success writes one line to `out`
// naming both stores and the rows copied, and returns 0. A copy that fails
// writes one line to `err`, "PROGRAM: could not copy the index: NUMBER:
// DESCRIPTION", and returns 1 (no store is left under TO); a command line
// of another shape writes the usage to `err` and returns 2. A store named
// by an address that holds a password is never named in either line.
int RunCopyIndexCommand(std::string_view program, int argc, const char* const argv[],
                        std::ostream& out, std::ostream& err,
                        platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_COPY_COMMAND_H_
