/*
 * Builds each name by appending a fixed suffix to the path exactly as given, without looking at
 * the disk; both lists reuse the two log helpers, so each suffix is spelled once.
 */
#include "platform/database_files.h"

namespace quorvel::platform {

std::string LogFileOf(const std::string& database_file) { return database_file + "-wal"; }

std::string LogIndexFileOf(const std::string& database_file) { return database_file + "-shm"; }

std::array<std::string, 3> FilesInUseOf(const std::string& database_file) {
  return {database_file, LogFileOf(database_file), LogIndexFileOf(database_file)};
}

std::array<std::string, 3> CompanionFilesOf(const std::string& database_file) {
  return {LogFileOf(database_file), LogIndexFileOf(database_file), database_file + "-journal"};
}

}  // namespace quorvel::platform
