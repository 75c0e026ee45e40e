// Creating a database file whole: the temporary name, the folder checks and
// the link into place around Database::Create.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/database.h"
#include "platform/database_files.h"

namespace quorvel::platform {
namespace {

std::string FolderOf(const std::string& database_file) {
  const std::string folder = std::filesystem::path(database_file).parent_path().string();
  return folder.empty() ? "." : folder + "/";
}

// The folder of `database_file` exists, is a folder and may be written.
Status CheckDatabaseFolder(const std::string& database_file) {
  const std::string folder = FolderOf(database_file);
  const std::string operation = "create " + database_file;
  std::error_code error;
  // Looked up without its "/": a file with one reads as missing.
  std::filesystem::path path = std::filesystem::path(database_file).parent_path();
  if (path.empty()) path = ".";
  const std::filesystem::file_status type = std::filesystem::status(path, error);
  if (type.type() == std::filesystem::file_type::not_found) {
    return Status::Failure(kPathNotFound,
                           operation + ": the folder " + folder + " does not exist");
  }
  if (!error && !std::filesystem::is_directory(type)) {
    return Status::Failure(kPathNotFound, operation + ": " + folder + " is not a folder");
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    return ErrnoStatus(operation + " in the folder " + folder, errno);
  }
  return Status();
}

}  // namespace

Status Database::CreateWhole(const std::string& path, std::string_view locale, int options,
                             const std::function<Status(IndexStore&)>& build) {
  // A file left under the real name by a creation killed half-way would be
  // refused by every later start-up and then stand in the way of creating.
  const std::string building = path + ".creating";
  const auto remove_building = [&building] {
    std::error_code ignored;
    std::filesystem::remove(building, ignored);
    for (const std::string& companion : CompanionFilesOf(building)) {
      std::filesystem::remove(companion, ignored);
    }
  };
  if (std::filesystem::exists(path)) {
    // As Create reports it: nothing is touched.
    std::unique_ptr<Database> ignored;
    return Create(path, locale, options, &ignored);
  }
  remove_building();  // left by a creation that was killed

  // The building name is ours alone: a failure names the folder the file
  // is made in, and the file, as the administrator knows them.
  const Status folder = CheckDatabaseFolder(path);
  if (!folder.ok()) return folder;
  std::unique_ptr<Database> database;
  Status status = Create(building, locale, options, &database);
  if (!status.ok()) {
    remove_building();
    std::string description = status.description();
    for (std::size_t at = description.find(building); at != std::string::npos;
         at = description.find(building, at + path.size())) {
      description.replace(at, building.size(), path);
    }
    return Status::Failure(status.number(), description);
  }
  status = build(*database);
  const Status closed = database->Close();
  database.reset();
  if (status.ok()) status = closed;
  if (status.ok()) {
    for (const std::string& companion : CompanionFilesOf(path)) ::unlink(companion.c_str());
  }
  if (status.ok() && ::link(building.c_str(), path.c_str()) != 0) {
    // link, unlike rename, never replaces a file that appeared meanwhile.
    status = ErrnoStatus("create " + path, errno);
  }
  remove_building();
  return status;
}

}  // namespace quorvel::platform
