/*
 * Answers the start-up questions that need no window: which action the arguments ask for, which
 * text to print, and whether the database folder is that of an installed program. The functions
 * share no state and print nothing; they return a value or a text for the caller to act on. Only
 * the folder test may consult the file system, through the object passed in.
 */
#include "indexer/core/program_start.h"

#include <cstring>
#include <filesystem>

#include "platform/pg/server_address.h"

namespace quorvel {
namespace {

// `folder` as a path with no trailing "/" (except the root itself).
std::filesystem::path Folder(const std::string& folder) {
  std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  // After normalising, a trailing slash leaves an empty file name, and the parent path drops it:
  // "/usr/lib/../bin/" becomes "/usr/bin/", then "/usr/bin". The root is its own parent and stays
  // "/".
  if (path.has_parent_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

}  // namespace

CommandLineAction ReadCommandLine(int argc, const char* const argv[]) {
  // Starts at 1 because argv[0] is the program's name. The first match wins, so "--version --help"
  // gives kVersion.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return CommandLineAction::kUsage;
    }
    if (std::strcmp(argv[i], "--version") == 0) return CommandLineAction::kVersion;
  }
  return CommandLineAction::kRun;
}

std::string UsageText(std::string_view program) {
  // The name is printed as given, also as the stem of the log's name: a path passed here would
  // show up there too.
  const std::string name(program);
  return "Usage: " + name + " [-platform offscreen]\n"
         "       " + name + " --help | --version\n"
         "\n"
         "Indexes the documents of the site into the index database, reports and ends.\n"
         "It waits five seconds first: a menu clicked meanwhile keeps the window open.\n"
         "Without a display it runs unattended, and its messages go to standard error.\n"
         "\n"
         "  --help, -h   print this text and end\n"
         "  --version    print the version and end\n"
         "\n"
         "The options are read from the folder named by QUORVEL_REGISTRY, else\n"
         "$XDG_CONFIG_HOME/quorvel/registry, else ~/.config/quorvel/registry. Each run\n"
         "writes a line into " + name + ".LOG, beside the program, or in\n"
         "~/.local/state/quorvel/ when the program is installed below /usr.\n"
         "\n"
         "Exit status: 0 when the run stored what it read; 1 when the index could not\n"
         "be opened, made or written (the reason is on standard error and in the log).\n";
}

std::string VersionText(std::string_view program, int major, int minor, int revision) {
  return std::string(program) + " " + std::to_string(major) + "." + std::to_string(minor) +
         "." + std::to_string(revision) + "\n";
}

bool IsInstalledProgramFolder(const std::string& database_folder,
                              const std::string& program_folder, platform::FileSystem& files) {
  if (platform::pg::IsServerAddress(database_folder)) return false;  // no folder at all
  const std::filesystem::path program = Folder(program_folder);
  // A prefix test: rfind from position 0 can match only at the start. The closing slash keeps out
  // "/usrlocal/bin", and "/usr" itself.
  if (program.string().rfind("/usr/", 0) != 0) return false;
  const std::filesystem::path database = Folder(database_folder);
  if (database == program) return true;
  bool same = false;
  // Differently spelled paths can still be one folder, through a link for instance. A comparison
  // that fails counts as different, so the folder is then not refused.
  return files.SameFile(database.string(), program.string(), &same).ok() && same;
}

std::string InstalledProgramFolderText(const std::string& database_folder) {
  // The folder appears as the caller spelled it, and the text has no line break at its end, unlike
  // the usage and version texts.
  return "The database folder " + database_folder +
         " is the folder of the installed program, where no index belongs. Set the "
         "database option to a folder of its own (for example /srv/quorvel/index/) and "
         "start again.";
}

}  // namespace quorvel
