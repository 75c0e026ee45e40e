#include "cgi/setup_report.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/schema.h"
#include "platform/accounts.h"
#include "platform/database_files.h"
#include "platform/failure_numbers.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string AccountName(unsigned id) {
  std::string name = platform::AccountName(id);
  return name.empty() ? "uid " + std::to_string(id) : name;
}

// "the account www-data": the account the checks are made for.
std::string TheAccount() { return "the account " + AccountName(platform::EffectiveAccountId()); }

bool Refused(const fs::path& path, platform::Access access) {
  return platform::AccountMay(path.string(), access) == platform::AccessAnswer::kPermissionDenied;
}

// "owner site, mode 700" of an entry the account can see, "" otherwise.
std::string OwnerAndMode(const fs::path& path) {
  platform::FileOwnership ownership;
  if (!platform::ReadOwnership(path.string(), &ownership)) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", ownership.mode);
  return "owner " + AccountName(ownership.owner_id) + ", mode " + mode;
}

// The first folder on the way to `path` (from "/" down to its parent) that
// the account may not enter, if any.
std::optional<fs::path> FolderNotEntered(const fs::path& path, platform::FileSystem& files) {
  fs::path folder;
  const fs::path parent = fs::path(platform::AbsolutePath(files, path.string())).parent_path();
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

std::string StoreLine(const platform::RegistryStore& store, bool store_named,
                      const WebSearchOptions& options, platform::FileSystem& files) {
  const fs::path file = store.FileFor(platform::RootKey::kCurrentUser);
  const std::string head = "options store " + file.string();
  const std::string empty = ", so every option is empty";
  platform::FileFacts facts;
  if (const platform::Status measured = files.Measure(file.string(), &facts); !measured.ok()) {
    if (measured.number() == platform::kPermissionDenied) {
      if (const std::optional<fs::path> folder = FolderNotEntered(file, files)) {
        return head + " cannot be read" + empty + ": " +
               EnterFolderFault(*folder, "the registry folder");
      }
    }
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
  if (facts.regular && Refused(file, platform::Access::kRead)) {
    return head + " cannot be read" + empty + ": " + TheAccount() + " may not read it (" +
           OwnerAndMode(file) + "); chmod o+r " + file.string();
  }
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
  return head + " read: database=" + Quoted(options.database) + ", text=" +
         Quoted(options.text) + ", http=" + Quoted(options.http) +
         ", background=" + Quoted(options.background);
}

// The index file and its log files that exist but that the account may not
// read, as one fault.
std::optional<std::string> UnreadableIndexFiles(const std::string& database_file) {
  std::string listed;
  std::string names;
  for (const std::string& name : platform::FilesInUseOf(database_file)) {
    const fs::path file = name;
    platform::FileOwnership present;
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
                                     const WebSearchOptions& options,
                                     platform::FileSystem& files) {
  std::vector<std::string> lines = {StoreLine(store, store_named, options, files)};
  const std::string database_file = platform::IndexStoreName(options.database);

  if (options.database.empty()) {
    lines.push_back("the option database is empty, so the web search looked for " +
                    std::string(schema::kDatabaseFileName) + " in its current folder " +
                    fs::path(platform::AbsolutePath(files, ".")).parent_path().string());
  } else if (options.database.back() != '/' &&
             platform::IsFolder(files, options.database)) {
    lines.push_back("the option database " + Quoted(options.database) +
                    " lacks its closing /: the web search opened " + database_file +
                    "; set it to " + Quoted(options.database + "/"));
  }
  if (const std::optional<fs::path> folder = FolderNotEntered(database_file, files)) {
    lines.push_back(EnterFolderFault(*folder, "the index folder"));
  } else if (std::optional<std::string> unreadable = UnreadableIndexFiles(database_file)) {
    lines.push_back(*unreadable);
  }
  return lines;
}

}  // namespace quorvel
