/*
 * Builds the error-log lines that explain why the web search could not use its index. SetupReport
 * begins with the state of the options store, then takes one of two ways: for a server address the
 * search's failure number alone picks the advice, and for anything else the folders and files on
 * disk are examined and that number plays no part. Rights are judged for the process's effective
 * account. The remedies are only text; nothing here changes a mode or a setting.
 */
#include "cgi/setup_report.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/schema.h"
#include "platform/accounts.h"
#include "platform/database_files.h"
#include "platform/failure_numbers.h"
#include "platform/file_system.h"
#include "platform/pg/server_address.h"
#include "platform/status.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// An id without a name is shown by its number, as in "uid 1005", so a message never has a gap
// where the account should stand.
std::string AccountName(unsigned id) {
  std::string name = platform::AccountName(id);
  return name.empty() ? "uid " + std::to_string(id) : name;
}

// "the account www-data": the account the checks are made for.
std::string TheAccount() { return "the account " + AccountName(platform::EffectiveAccountId()); }

// Only a definite kPermissionDenied counts. Any other answer gives false, so callers do not blame
// the rights for some different trouble.
bool Refused(const fs::path& path, platform::Access access) {
  return platform::AccountMay(path.string(), access) == platform::AccessAnswer::kPermissionDenied;
}

// "owner site, mode 700" of an entry the account can see, "" otherwise.
std::string OwnerAndMode(const fs::path& path) {
  platform::FileOwnership ownership;
  if (!platform::ReadOwnership(path.string(), &ownership)) return "";
  // The mode is printed in octal and padded to three digits, so 040 appears as "040" and can be
  // compared with what chmod takes.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", ownership.mode);
  return "owner " + AccountName(ownership.owner_id) + ", mode " + mode;
}

// The first folder on the way to `path` (from "/" down to its parent) that
// the account may not enter, if any.
std::optional<fs::path> FolderNotEntered(const fs::path& path, platform::FileSystem& files) {
  fs::path folder;
  const fs::path parent = fs::path(platform::AbsolutePath(files, path.string())).parent_path();
  // Walking an absolute path yields the root and then each name, so for /var/lib/quorvel/x.mdb the
  // folders tested are /, /var, /var/lib and /var/lib/quorvel. The outermost refusal is the one
  // returned, because it blocks everything below it and has to be mended first.
  for (const fs::path& part : parent) {
    folder /= part;
    if (Refused(folder, platform::Access::kEnter)) return folder;
  }
  return std::nullopt;
}

std::string EnterFolderFault(const fs::path& folder, std::string_view what) {
  const std::string owner = OwnerAndMode(folder);
  return TheAccount() + " may not enter " + std::string(what) + " " + folder.string() +
         (owner.empty() ? "" : " (" + owner + ")") + "; let it in: chmod o+rx " +
         folder.string();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The database option as the error log may show it: a server's address
// that holds a password is not repeated.
std::string ShownDatabaseOption(const std::string& database) {
  if (platform::pg::IsServerAddress(database) &&
      platform::pg::CheckServerAddress("", database).number() == platform::kPasswordInAddress) {
    return "(an address that holds a password, not shown)";
  }
  return Quoted(database);
}

// What a failure of the search on a server's store says about the web
// search's set-up, and what to do; "" for one that says nothing of it.
std::string ServerFault(const platform::Status& failure) {
  switch (failure.number()) {
    case platform::kServerUnreachable:
      return "no database server answers at the address of the option database: start it, or "
             "correct the host and port there";
    case platform::kServerDatabaseNotFound:
      return "the server has no database of the name the option database gives: correct the "
             "name to that of the database Quorvel writes";
    case platform::kServerAccessDenied:
      return "the role of the option database may not log in or may not read the index: as "
             "the owner of the index tables, GRANT SELECT ON ALL TABLES IN SCHEMA public TO that "
             "role (and let it connect), or name the web server's role that may";
    case platform::kServerConnectionLost:
      return "the connection to the database server broke off during the search; the next "
             "search connects anew";
    case platform::kPasswordInAddress:
      return "the option database holds a password: take it out, and keep it in the password "
             "file (~/.pgpass, or PGPASSFILE) or a service file of the web server's account";
    case platform::kServerAddressInvalid:
      return "the option database is no connection address libpq can read: write it as "
             "postgresql://role@host/database or as keyword=value pairs (service=quorvel)";
    case platform::kCouldNotFindFile:
      return "the database of the option database holds no index: run Quorvel on it once, as "
             "the indexer's role, and it makes the index tables";
    case platform::kNotAnIndexDatabase:
      return "the database of the option database holds tables that are not the index's: name "
             "the database Quorvel writes";
    default:
      return "";
  }
}

// The checks run from the most basic fault to the least, and the first that applies ends the
// function: the file cannot be measured, may not be read, cannot be searched for the key, or lacks
// the key. Only when all pass are the values in `options` shown; every earlier outcome says that
// the options are empty.
std::string StoreLine(const platform::RegistryStore& store, bool store_named,
                      const WebSearchOptions& options, platform::FileSystem& files) {
  const fs::path file = store.FileFor(platform::RootKey::kCurrentUser);
  const std::string head = "options store " + file.string();
  const std::string empty = ", so every option is empty";
  platform::FileFacts facts;
  if (const platform::Status measured = files.Measure(file.string(), &facts); !measured.ok()) {
    // When measuring is denied, a folder on the way is the likely cause, so the first closed one
    // is named with its remedy. If none is found, control falls to the general failure text below,
    // since this number is not one of the two that mean a missing file.
    if (measured.number() == platform::kPermissionDenied) {
      if (const std::optional<fs::path> folder = FolderNotEntered(file, files)) {
        return head + " cannot be read" + empty + ": " +
               EnterFolderFault(*folder, "the registry folder");
      }
    }
    // Only these two numbers prove that the file is missing. After any other failure it may well
    // exist, so the failed operation is reported instead of advice on where the store should be.
    if (measured.number() != platform::kFileNotFound &&
        measured.number() != platform::kPathNotFound) {
      return head + " cannot be read" + empty + ": " +
             platform::WithOperation(measured, "measure " + file.string(), "stat").description();
    }
    std::string line = head + " is missing" + empty;
    if (store_named) {
      line += ": QUORVEL_REGISTRY names " + store.folder().string() +
              "; point it at the folder of the registry store that Quorvel writes";
    } else {
      line += ": QUORVEL_REGISTRY is not set, so the web search looked below the home folder "
              "of its account; enable the web server's snippet that sets it "
              "(lighty-enable-mod quorvel, or a2enconf quorvel) and reload the web server";
    }
    return line;
  }
  // The remedy changes a file's mode, so it is offered only for a regular file; anything else at
  // this path goes on to KeyExists and is described by that call's own failure.
  if (facts.regular && Refused(file, platform::Access::kRead)) {
    return head + " cannot be read" + empty + ": " + TheAccount() + " may not read it (" +
           OwnerAndMode(file) + "); chmod o+r " + file.string();
  }
  // A file the account may read can still fail when the store is opened for the key, so a failed
  // lookup is kept apart from a lookup that worked and found no key.
  bool exists = false;
  if (platform::Status read =
          store.KeyExists(platform::RootKey::kCurrentUser, kWebOptionsKey, &exists);
      !read.ok()) {
    return head + " cannot be read" + empty + ": " + read.description();
  }
  if (!exists) {
    return head + " holds no key HKEY_CURRENT_USER\\" + kWebOptionsKey + empty +
           "; save the options with Quorvel under the account that owns this store";
  }
  // The store was only asked whether the key exists; the values shown are those the caller passed
  // in, not a second reading.
  return head + " read: database=" + ShownDatabaseOption(options.database) + ", text=" +
         Quoted(options.text) + ", http=" + Quoted(options.http) +
         ", background=" + Quoted(options.background);
}

// The index file and its log files that exist but that the account may not
// read, as one fault.
std::optional<std::string> UnreadableIndexFiles(const std::string& database_file) {
  // `listed` carries the owner and mode of each file for the explanation. `names` puts a space
  // before each path so that it can follow "chmod o+r" directly, and one command then covers all
  // the files.
  std::string listed;
  std::string names;
  for (const std::string& name : platform::FilesInUseOf(database_file)) {
    const fs::path file = name;
    platform::FileOwnership present;
    // A name whose ownership cannot be read is passed over as not present, so a log file that does
    // not exist is not reported as a rights fault.
    if (!platform::ReadOwnership(name, &present) || !Refused(file, platform::Access::kRead)) {
      continue;
    }
    listed += (listed.empty() ? "" : ", ") + file.string() + " (" + OwnerAndMode(file) + ")";
    names += " " + file.string();
  }
  if (listed.empty()) return std::nullopt;
  return TheAccount() + " may not read " + listed + "; chmod o+r" + names;
}

}  // namespace

bool MaySetupFault(const platform::Status& failure) {
  switch (failure.number()) {
    case platform::kFileNotFound:
    case platform::kPermissionDenied:
    case platform::kPathFileAccessError:
    case platform::kPathNotFound:
    case platform::kDeviceIoError:
      return true;
    default:
      return platform::IsEngineFailureNumber(failure.number());
  }
}

std::vector<std::string> SetupReport(const platform::RegistryStore& store, bool store_named,
                                     const WebSearchOptions& options, platform::FileSystem& files,
                                     const platform::Status& failure) {
  std::vector<std::string> lines = {StoreLine(store, store_named, options, files)};
  if (platform::pg::IsServerAddress(options.database)) {
    // A failure that says nothing of the set-up adds no line, so the report for a server address
    // has one or two lines.
    if (std::string fault = ServerFault(failure); !fault.empty()) lines.push_back(std::move(fault));
    return lines;
  }
  const std::string database_file = platform::IndexStoreName(options.database);

  // These two cases concern how the option is written, and neither returns: the rights checks
  // below can still add a line about the same file. The empty case must come first, because back()
  // may not be called on an empty string.
  if (options.database.empty()) {
    lines.push_back("the option database is empty, so the web search looked for " +
                    std::string(schema::kDatabaseFileName) + " in its current folder " +
                    fs::path(platform::AbsolutePath(files, ".")).parent_path().string());
  } else if (options.database.back() != '/' &&
             platform::IsFolder(files, options.database)) {
    // The file name is joined to the option without a separator, so /srv/index leads to
    // /srv/indexQuorvel.mdb, beside the folder instead of inside it.
    lines.push_back("the option database " + Quoted(options.database) +
                    " lacks its closing /: the web search opened " + database_file +
                    "; set it to " + Quoted(options.database + "/"));
  }
  // A closed folder is reported alone. What lies behind it cannot be examined from this account,
  // so the files are checked only when no folder on the way refused entry.
  if (const std::optional<fs::path> folder = FolderNotEntered(database_file, files)) {
    lines.push_back(EnterFolderFault(*folder, "the index folder"));
  } else if (std::optional<std::string> unreadable = UnreadableIndexFiles(database_file)) {
    lines.push_back(*unreadable);
  }
  return lines;
}

}  // namespace quorvel
