// The names of the files the database engine keeps beside an index file, for
// the code outside the engine that must look at them, clear them away or name
// them to the administrator. The engine decides when they exist: in its
// write-ahead mode a log ("<file>-wal") and the log's shared index
// ("<file>-shm") live beside the file while it is open and are left in place
// when it closes; a rollback journal ("<file>-journal") appears only while a
// file not yet in that mode is written.
#ifndef QUORVEL_PLATFORM_DATABASE_FILES_H_
#define QUORVEL_PLATFORM_DATABASE_FILES_H_

#include <array>
#include <string>

namespace quorvel::platform {

// "<file>-wal", the write-ahead log.
std::string LogFileOf(const std::string& database_file);
// "<file>-shm", the log's shared index.
std::string LogIndexFileOf(const std::string& database_file);

// The file itself, its log and the log's index, in that order: what a
// reader or a writer of an index in use opens.
std::array<std::string, 3> FilesInUseOf(const std::string& database_file);

// Every file the engine may leave beside `database_file`: the log, the log's
// index and the rollback journal, in that order.
std::array<std::string, 3> CompanionFilesOf(const std::string& database_file);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_DATABASE_FILES_H_
