// What the desktop program decides before its windows come up: the command
// line it answers without a run (--help, --version), and the database folder
// it refuses.
#ifndef QUORVEL_INDEXER_CORE_PROGRAM_START_H_
#define QUORVEL_INDEXER_CORE_PROGRAM_START_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorvel {

enum class CommandLineAction {
  kRun,      // start as usual; the arguments are Qt's (-platform offscreen, ...)
  kUsage,    // --help or -h: print UsageText and end with status 0
  kVersion,  // --version: print VersionText and end with status 0
  kCopyIndex,  // --copy-index FROM TO: copy an index between stores, no window
               // (indexer/core/copy_command.h)
};

// The first of --help, -h, --version and --copy-index decides; anything
// else is left to Qt, which takes its own options and passes over the rest.
CommandLineAction ReadCommandLine(int argc, const char* const argv[]);

// What --help prints: how to start the program, where it keeps its options
// and log, and what its exit status means. `program` is the name it was
// started by.
std::string UsageText(std::string_view program);

// What --version prints: "Quorvel 1.0.11".
std::string VersionText(std::string_view program, int major, int minor, int revision);

// True when `database_folder` (the database option) is `program_folder`, the
// folder of the running executable, and that folder lies below /usr/: an
// installed program's folder belongs to the package, and an index made
// there would be lost at the next upgrade. Folders compare as the file
// system sees them (/bin is /usr/bin where one links to the other).
// The two folders are compared through `files`.
bool IsInstalledProgramFolder(const std::string& database_folder,
                              const std::string& program_folder,
                              platform::FileSystem& files = platform::FileSystem::Default());

// The message for such a database folder: names it and says what to do.
std::string InstalledProgramFolderText(const std::string& database_folder);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_PROGRAM_START_H_
