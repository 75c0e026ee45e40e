/*
 * Probes whether the index can be written and turns a failure into one line of advice. The
 * Describe functions gather the facts (unwritable file, account, free space) and RunFailureText
 * only words them, so its text depends on its arguments alone. An address of a database server is
 * recognised first in each function that takes the database's name, because such a store has no
 * local file, folder or disk to examine.
 */
#include "indexer/core/run_failure.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "indexer/core/run_texts.h"
#include "platform/accounts.h"
#include "platform/database_files.h"
#include "platform/failure_numbers.h"
#include "platform/file_system.h"
#include "platform/pg/server_address.h"

namespace quorvel {
namespace {

constexpr char kCouldNotWrite[] = "The index could not be written: ";

// An account without a name is shown by its number, so the text always has something to put after
// "belongs to".
std::string AccountNameOf(unsigned id) {
  std::string name = platform::AccountName(id);
  return name.empty() ? std::to_string(id) : name;
}

// The folder of the database file, as a command line names it.
std::string FolderOf(const std::string& database_file) {
  // A bare file name such as "Quorvel.mdb" has an empty parent path; "." keeps the folder usable
  // both in the chown advice and for the disk check.
  const std::string folder = std::filesystem::path(database_file).parent_path().string();
  return folder.empty() ? "." : folder;
}

// `path` when it exists and this account may not write it.
std::optional<UnwritableFile> UnwritableIfPresent(const std::string& path) {
  platform::FileOwnership ownership;
  // A file whose ownership cannot be read is passed over here; FindUnwritableFile deals with
  // missing log files itself.
  if (!platform::ReadOwnership(path, &ownership)) return std::nullopt;
  const platform::AccessAnswer answer = platform::AccountMay(path, platform::Access::kWrite);
  // Every answer but kAllowed counts as unwritable, and the read-only file system is kept apart
  // because a change of owner would not help there.
  if (answer == platform::AccessAnswer::kAllowed) return std::nullopt;
  UnwritableFile file;
  file.path = path;
  file.owner = AccountNameOf(ownership.owner_id);
  file.mode = ownership.mode;
  file.read_only_file_system = answer == platform::AccessAnswer::kReadOnlyFileSystem;
  return file;
}

std::string Octal(unsigned mode) {
  // A 32-bit value needs at most 11 octal digits, so 16 bytes hold it with its terminator;
  // permission bits rw-r--r-- come out as "644".
  char text[16];
  std::snprintf(text, sizeof text, "%o", mode);
  return text;
}

}  // namespace

platform::Status CheckIndexWritable(platform::IndexStore& database) {
  // A statement that would write but matches no row: the engine refuses it
  // as it refuses every write (a read-only file, a log file of another
  // account) without touching a page. Taking the write lock first waits for
  // another writer as a document's transaction would.
  platform::Status status = database.BeginTrans();
  // No transaction was opened in this case, so there is nothing to roll back.
  if (!status.ok()) return status;
  // The condition 0 = 1 is false for every row. The result is kept in status across the rollback,
  // which ends the transaction; the rollback's own result is ignored so that it cannot hide the
  // refusal.
  status = database.Execute("DELETE FROM htmlcode WHERE 0 = 1");
  (void)database.Rollback();
  return status;
}

bool IsStoreFailure(const platform::Status& failure) {
  return !failure.ok() && platform::IsEngineFailureNumber(failure.number());
}

// Existing files are tried first, and the first unwritable one is returned at once. The folder
// matters only if a log file is absent, since creating one needs write access to the folder. A
// missing database file does not by itself lead to the folder check.
std::optional<UnwritableFile> FindUnwritableFile(const std::string& database_file) {
  if (platform::pg::IsServerAddress(database_file)) return std::nullopt;
  bool log_file_missing = false;
  for (const std::string& path : platform::FilesInUseOf(database_file)) {
    if (std::optional<UnwritableFile> file = UnwritableIfPresent(path)) return file;
    if (path != database_file && !platform::Exists(platform::FileSystem::Default(), path)) {
      log_file_missing = true;
    }
  }
  if (log_file_missing) return UnwritableIfPresent(FolderOf(database_file));
  return std::nullopt;
}

bool IndexDiskIsFull(const std::string& database_file) {
  if (platform::pg::IsServerAddress(database_file)) return false;
  constexpr unsigned long long kLeastRoom = 64 * 1024;
  std::uint64_t room = 0;
  // When the free space cannot be read the disk is not called full, so an unknown is never
  // reported as a cause. Exactly 65536 free bytes still pass; 65535 do not.
  return platform::FreeBytes(FolderOf(database_file), &room) && room < kLeastRoom;
}

bool IndexCannotBeWritten(const std::string& database_file) {
  return FindUnwritableFile(database_file).has_value() || IndexDiskIsFull(database_file);
}

// The advice is chosen by the failure's number alone and is meant to follow the failure's own
// text, so each case holds complete sentences without repeating the reason.
std::string ServerFailureAdvice(const platform::Status& failure) {
  switch (failure.number()) {
    case platform::kServerUnreachable:
      return "Start the database server, or set the database option to the address of one "
             "that runs.";
    case platform::kServerDatabaseNotFound:
      return "Create the database on the server (createdb, owned by the indexer's role), or "
             "correct its name in the database option.";
    case platform::kServerAccessDenied:
      return "Connect as the indexer's role, which owns the index tables and may write them "
             "(the web server's role may only read them), or grant this role its rights.";
    case platform::kServerConnectionLost:
      return "What was stored before is kept; run again once the server answers, and the run "
             "stores the rest.";
    case platform::kServerAddressInvalid:
      return "Set the database option to a connection address in libpq's form "
             "(postgresql://role@host/database, or keyword=value pairs such as service=quorvel).";
    case platform::kCouldNotFindFile:
      return "The database holds no index: the indexer makes its tables when it starts.";
    case platform::kNotAnIndexDatabase:
      return "Set the database option to a database of its own for the index.";
    case platform::kEngineBusy:
    case platform::kEngineLocked:
      return "Another run kept the index locked for more than 30 seconds; let it end and run "
             "again.";
    default:
      return "";  // the failure says it all (a password in the address says where it belongs)
  }
}

namespace {

std::string WithServerAdvice(const platform::Status& failure) {
  const std::string advice = ServerFailureAdvice(failure);
  // The separating blank is added only with advice, so a failure without any ends where its own
  // text ends.
  return failure.ToString() + (advice.empty() ? "" : " " + advice);
}

}  // namespace

// The order of the tests decides which cause is named when several apply: a server's store, a
// read-only file system, a file's owner, a full disk, then the engine's number. What was found on
// disk thus outranks the engine's number, which may only be a consequence of it.
std::string RunFailureText(const std::string& database_file, const platform::Status& failure,
                           const std::optional<UnwritableFile>& unwritable,
                           const std::string& account, bool disk_full) {
  if (platform::pg::IsServerAddress(database_file)) return kCouldNotWrite + WithServerAdvice(failure);
  const std::string folder = FolderOf(database_file);
  // Must come before the general unwritable case, whose chown advice cannot work on a read-only
  // file system.
  if (unwritable && unwritable->read_only_file_system) {
    return kCouldNotWrite + unwritable->path +
           " lies on a read-only file system. Mount it read-write, or set the database option "
           "to a folder that can be written.";
  }
  if (unwritable) {
    return kCouldNotWrite + unwritable->path + " belongs to " + unwritable->owner + " (mode " +
           Octal(unwritable->mode) + ") and " + account +
           " may not write it. As root, run: chown -R " + account + ": " + folder;
  }
  // Either the measured free space or one of two failure numbers is enough, so a full disk is
  // still named when space was freed between the failure and the measurement.
  if (disk_full || failure.number() == platform::kEngineDiskFull ||
      failure.number() == platform::kDiskFull) {
    return kCouldNotWrite + std::string("the disk that holds ") + folder +
           " is full. Free space on it and run again.";
  }
  switch (failure.number()) {
    case platform::kEngineBusy:
    case platform::kEngineLocked:
      // The store's busy wait (platform/store.h).
      return kCouldNotWrite + std::string("another program kept ") + database_file +
             " locked for more than 30 seconds. End it (an sqlite3 shell with an open "
             "transaction, or a second run) and run again.";
    default:
      return kCouldNotWrite + failure.ToString();
  }
}

std::string DescribeRunFailure(const std::string& database_file,
                               const platform::Status& failure) {
  // The disk is examined now, after the failure, so the line describes the state at the time of
  // reporting. For a server's address both lookups return without touching the disk.
  return RunFailureText(database_file, failure, FindUnwritableFile(database_file),
                        AccountNameOf(platform::EffectiveAccountId()), IndexDiskIsFull(database_file));
}

std::string DescribeStartFailure(const std::string& database_file,
                                 const platform::Status& failure) {
  // A store that failed to open need not have failed on writing, so the "could not be written"
  // wording is used only when a file or the disk is found in the way. That check runs once to
  // choose the wording and again inside DescribeRunFailure to fill it in.
  if (platform::pg::IsServerAddress(database_file)) return WithServerAdvice(failure);
  return IndexCannotBeWritten(database_file) ? DescribeRunFailure(database_file, failure)
                                             : failure.ToString();
}

std::string RunFailedLine(int start_second_of_day, const std::string& reason) {
  return "Run failed... Started at " + FormatHhMmSs(start_second_of_day) + ". " + reason;
}

}  // namespace quorvel
