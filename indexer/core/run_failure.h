// Why a run could not store what it read, said so that the administrator can
// mend it: the file in the way with its owner and mode, and what to do.
//
// A run that cannot write its index must not look like one that did: it
// checks at its start that the index can be written (CheckIndexWritable),
// stops at the first write the database refuses, and reports the failure in
// one line (RunFailureText) that goes to standard error when nobody watches,
// into a box otherwise, and into the log.
#ifndef QUORVEL_INDEXER_CORE_RUN_FAILURE_H_
#define QUORVEL_INDEXER_CORE_RUN_FAILURE_H_

#include <optional>
#include <string>

#include "platform/index/index_store.h"
#include "platform/status.h"

namespace quorvel {

// Fails when `database` cannot be written now: the file, its -wal or -shm
// file may not be written by this account, it lies on a read-only file
// system, or another program holds its write lock past the busy wait (the
// check waits that long). Changes nothing in the file. A full disk shows
// only at the first real write.
platform::Status CheckIndexWritable(platform::IndexStore& database);

// True when `failure` came from the database engine: a run that meets one
// cannot store what it reads, and stops.
bool IsStoreFailure(const platform::Status& failure);

// A file of the index that this account may not write.
struct UnwritableFile {
  std::string path;
  std::string owner;   // the owner's account name, or its number when it has none
  unsigned mode = 0;   // the permission bits
  bool read_only_file_system = false;
};

// The first of the index's files that this account may not write: the
// database file, its -wal and -shm files, and the folder when one of those
// two is missing (the engine then has to make it). std::nullopt when all of
// them can be written.
std::optional<UnwritableFile> FindUnwritableFile(const std::string& database_file);

// True when the file system of the database file's folder has less room
// left than the engine needs to write a page and its log (64 KiB), for this
// account.
bool IndexDiskIsFull(const std::string& database_file);

// What stands after the failure of a store kept by a database server: what
// to do about it, by its number, with no advice about files (a server's
// store has none here). "" for a failure that needs no advice.
std::string ServerFailureAdvice(const platform::Status& failure);

// The one line that says why the run failed and what to do, e.g.
// "The index could not be written: /srv/quorvel/index/Quorvel.mdb belongs to
// root (mode 644) and site may not write it. As root, run: chown -R site:
// /srv/quorvel/index". `account` is the account the program runs as; with
// `disk_full` the disk counts as full whatever the failure says (a full disk
// can make the engine fail before it writes, with an I/O error). For a
// store kept by a database server (`database_file` is its address) the line
// is the failure with ServerFailureAdvice; `unwritable` and `disk_full` do
// not count.
std::string RunFailureText(const std::string& database_file, const platform::Status& failure,
                           const std::optional<UnwritableFile>& unwritable,
                           const std::string& account, bool disk_full = false);

// True when FindUnwritableFile or IndexDiskIsFull finds what stands in the
// way of writing the index. Never for a store kept by a database server.
bool IndexCannotBeWritten(const std::string& database_file);

// RunFailureText with what this process finds on disk and its own account
// (nothing is looked for on disk for a database server's store).
std::string DescribeRunFailure(const std::string& database_file,
                               const platform::Status& failure);

// The report of a store that could not be made or opened at start-up: the
// run's report when a file of the index may not be written or its disk is
// full, the failure with what to do for a database server's store, and the
// failure alone otherwise.
std::string DescribeStartFailure(const std::string& database_file,
                                 const platform::Status& failure);

// The log entry of a run that failed: "Run failed... Started at 11:19:23. "
// and the reason. (A run that succeeds logs its timing line.)
std::string RunFailedLine(int start_second_of_day, const std::string& reason);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_RUN_FAILURE_H_
