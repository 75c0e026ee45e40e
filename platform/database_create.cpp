// Creating a database file whole: the temporary name, the folder checks and
// the link into place around Database::Create, all through the file seam.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/database.h"
#include "platform/database_files.h"
#include "platform/failure_numbers.h"
#include "platform/file_system.h"

namespace quorvel::platform {
namespace {

std::string FolderOf(const std::string& database_file) {
  const std::string folder = std::filesystem::path(database_file).parent_path().string();
  return folder.empty() ? "." : folder + "/";
}

// The folder of `database_file` exists, is a folder and may be written.
Status CheckDatabaseFolder(const std::string& database_file, FileSystem& files) {
  const std::string folder = FolderOf(database_file);
  const std::string operation = "create " + database_file;
  // Looked up without its "/": a file with one reads as missing.
  std::string path = std::filesystem::path(database_file).parent_path().string();
  if (path.empty()) path = ".";
  FileFacts facts;
  const Status measured = files.Measure(path, &facts);
  if (measured.number() == kFileNotFound || measured.number() == kPathNotFound) {
    return Status::Failure(kPathNotFound,
                           operation + ": the folder " + folder + " does not exist");
  }
  if (measured.ok() && facts.kind != EntryKind::kFolder) {
    return Status::Failure(kPathNotFound, operation + ": " + folder + " is not a folder");
  }
  return WithOperation(files.MayWrite(folder), "access " + folder,
                       operation + " in the folder " + folder);
}

}  // namespace

Status Database::CreateWhole(const std::string& path, std::string_view locale, int options,
                             const std::function<Status(IndexStore&)>& build, FileSystem& files) {
  // A file left under the real name by a creation killed half-way would be
  // refused by every later start-up and then stand in the way of creating.
  const std::string building = path + ".creating";
  const auto remove_building = [&building, &files] {
    // What cannot be removed now is removed by the next creation.
    static_cast<void>(files.Remove(building));
    for (const std::string& companion : CompanionFilesOf(building)) {
      static_cast<void>(files.Remove(companion));
    }
  };
  if (Exists(files, path)) {
    // As Create reports it: nothing is touched.
    std::unique_ptr<Database> ignored;
    return Create(path, locale, options, &ignored);
  }
  remove_building();  // left by a creation that was killed

  // The building name is ours alone: a failure names the folder the file
  // is made in, and the file, as the administrator knows them.
  const Status folder = CheckDatabaseFolder(path, files);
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
    for (const std::string& companion : CompanionFilesOf(path)) {
      static_cast<void>(files.Remove(companion));
    }
  }
  if (status.ok()) {
    // A link, unlike a rename, never replaces a file that appeared meanwhile.
    status = WithOperation(files.LinkNew(building, path), "link " + building + " to " + path,
                           "create " + path);
  }
  remove_building();
  return status;
}

}  // namespace quorvel::platform
