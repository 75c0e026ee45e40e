#include "common/index_schema.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "common/schema.h"
#include "platform/database.h"
#include "platform/database_files.h"
#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

using platform::Database;
using platform::FieldType;
using platform::IndexDef;
using platform::Status;
using platform::TableDef;

struct FieldSpec {
  const char* name;
  FieldType type;
};
struct IndexSpec {
  const char* name;   // the index, named after its one field
  const char* field;
  bool unique;
};
struct TableSpec {
  const char* name;
  std::vector<FieldSpec> fields;
  std::vector<IndexSpec> indexes;
};

// The tables in the order they are created, each with its fields in order.
// No field has a size, default or required flag; no table has a primary key.
const std::vector<TableSpec>& IndexSchema() {
  static const std::vector<TableSpec> kSchema = {
      {schema::kIndexTable,
       {{schema::kWoord, FieldType::kText},
        {schema::kBestand, FieldType::kText},
        {schema::kWoordId, FieldType::kLong}},
       {{schema::kWoord, schema::kWoord, false}, {schema::kBestand, schema::kBestand, false}}},
      {schema::kVerbodenTable,
       {{schema::kNoway, FieldType::kText}},
       {{schema::kNoway, schema::kNoway, false}}},
      {schema::kHtmlcodeTable,
       {{schema::kHtml, FieldType::kText}},
       {{schema::kHtml, schema::kHtml, false}}},
      {schema::kInhoudTable,
       {{schema::kBestand, FieldType::kText}, {schema::kGrootte, FieldType::kText}},
       {{schema::kBestand, schema::kBestand, true}}},
  };
  return kSchema;
}

Status CreateTables(Database& database) {
  for (const TableSpec& table_spec : IndexSchema()) {
    // The table definition with its name only; each field created with its
    // name and type and appended right away; then the definition appended.
    TableDef table(table_spec.name);
    for (const FieldSpec& field : table_spec.fields) {
      table.AppendField(table.CreateField(field.name, field.type));
    }
    Status status = database.AppendTableDef(&table);
    if (!status.ok()) return status;
    // Each index: created with its name, its one field created and appended,
    // its unique flag set, and the index appended to the table.
    for (const IndexSpec& index_spec : table_spec.indexes) {
      IndexDef index = table.CreateIndex(index_spec.name);
      index.AppendField(index.CreateField(index_spec.field));
      index.unique = index_spec.unique;
      status = table.AppendIndex(index);
      if (!status.ok()) return status;
    }
  }
  return Status();
}

std::string FolderOf(const std::string& database_file) {
  const std::string folder = std::filesystem::path(database_file).parent_path().string();
  return folder.empty() ? "." : folder + "/";
}

// The folder of `database_file` exists, is a folder and may be written.
Status CheckDatabaseFolder(const std::string& database_file, platform::FileSystem& files) {
  const std::string folder = FolderOf(database_file);
  const std::string operation = "create " + database_file;
  // Looked up without its "/": a file with one reads as missing.
  std::string path = std::filesystem::path(database_file).parent_path().string();
  if (path.empty()) path = ".";
  platform::FileFacts facts;
  const Status measured = files.Measure(path, &facts);
  if (measured.number() == platform::kFileNotFound ||
      measured.number() == platform::kPathNotFound) {
    return Status::Failure(platform::kPathNotFound,
                           operation + ": the folder " + folder + " does not exist");
  }
  if (measured.ok() && facts.kind != platform::EntryKind::kFolder) {
    return Status::Failure(platform::kPathNotFound,
                           operation + ": " + folder + " is not a folder");
  }
  return platform::WithOperation(files.MayWrite(folder), "access " + folder,
                                 operation + " in the folder " + folder);
}

}  // namespace

Status CreateIndexDatabase(const std::string& database_file, platform::FileSystem& files) {
  // The database is built under a temporary name and linked into place only
  // once it holds the whole schema: a program killed half-way leaves no file
  // under the real name, which every later start-up would refuse to open and
  // then find in the way of the creation.
  const std::string building = database_file + ".creating";
  const auto remove_building = [&building, &files] {
    // What cannot be removed now is removed by the next creation.
    static_cast<void>(files.Remove(building));
    for (const std::string& companion : platform::CompanionFilesOf(building)) {
      static_cast<void>(files.Remove(companion));
    }
  };
  if (platform::Exists(files, database_file)) {
    // As the engine reports it: nothing is touched.
    std::unique_ptr<Database> ignored;
    return Database::Create(database_file, schema::kDatabaseLocale, schema::kDatabaseOptions,
                            &ignored);
  }
  remove_building();  // left by a creation that was killed

  // The building name is ours alone: a failure names the folder the file
  // is made in, and the file, as the administrator knows them.
  const Status folder = CheckDatabaseFolder(database_file, files);
  if (!folder.ok()) return folder;
  std::unique_ptr<Database> database;
  Status status = Database::Create(building, schema::kDatabaseLocale, schema::kDatabaseOptions,
                                   &database);
  if (!status.ok()) {
    remove_building();
    std::string description = status.description();
    for (std::size_t at = description.find(building); at != std::string::npos;
         at = description.find(building, at + database_file.size())) {
      description.replace(at, building.size(), database_file);
    }
    return Status::Failure(status.number(), description);
  }
  status = CreateTables(*database);
  const Status closed = database->Close();
  database.reset();
  if (status.ok()) status = closed;
  if (status.ok()) {
    // A log or shared-memory file under the real name without its database
    // belongs to a database that was deleted (perhaps while a run still wrote
    // into it); the engine would replay that log into the new file.
    for (const std::string& companion : platform::CompanionFilesOf(database_file)) {
      static_cast<void>(files.Remove(companion));
    }
  }
  if (status.ok()) {
    // A link, unlike a rename, never replaces a file that appeared meanwhile.
    status = platform::WithOperation(files.LinkNew(building, database_file),
                                     "link " + building + " to " + database_file,
                                     "create " + database_file);
  }
  remove_building();
  return status;
}

}  // namespace quorvel
