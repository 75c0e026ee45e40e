#include "cgi/testing/index_fixture.h"

#include <memory>

#include "common/schema.h"
#include "platform/database.h"
#include "platform/registry_store.h"

namespace quorvel::testing {
namespace {

using platform::Database;
using platform::FieldType;
using platform::Status;
using platform::TableDef;

struct TableSpec {
  const char* name;
  std::vector<std::pair<const char*, FieldType>> fields;
  std::vector<std::pair<const char*, bool>> indexes;  // index on the field of its name; unique
};

}  // namespace

Status CreateIndexDatabase(const std::string& path, const std::vector<IndexPair>& pairs) {
  std::unique_ptr<Database> database;
  Status status =
      Database::Create(path, schema::kDatabaseLocale, schema::kDatabaseOptions, &database);
  if (!status.ok()) return status;

  const TableSpec tables[] = {
      {schema::kIndexTable,
       {{schema::kWoord, FieldType::kText},
        {schema::kBestand, FieldType::kText},
        {schema::kWoordId, FieldType::kLong}},
       {{schema::kWoord, false}, {schema::kBestand, false}}},
      {schema::kVerbodenTable, {{schema::kNoway, FieldType::kText}}, {{schema::kNoway, false}}},
      {schema::kHtmlcodeTable, {{schema::kHtml, FieldType::kText}}, {{schema::kHtml, false}}},
      {schema::kInhoudTable,
       {{schema::kBestand, FieldType::kText}, {schema::kGrootte, FieldType::kText}},
       {{schema::kBestand, true}}},
  };
  for (const TableSpec& table_spec : tables) {
    TableDef table(table_spec.name);
    for (const auto& [name, type] : table_spec.fields) table.AppendField(table.CreateField(name, type));
    status = database->AppendTableDef(&table);
    if (!status.ok()) return status;
    for (const auto& [name, unique] : table_spec.indexes) {
      platform::IndexDef index = table.CreateIndex(name);
      index.AppendField(index.CreateField(name));
      index.unique = unique;
      status = table.AppendIndex(index);
      if (!status.ok()) return status;
    }
  }

  status = database->BeginTrans();
  for (const IndexPair& pair : pairs) {
    if (!status.ok()) break;
    status = database->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                               {pair.woord, pair.bestand});
  }
  if (status.ok()) status = database->CommitTrans();
  if (!status.ok()) return status;
  return database->Close();
}

Status WriteSearchOptions(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  platform::RegistryStore store(folder);
  for (const auto& [name, value] : values) {
    Status status = store.Write(platform::RootKey::kCurrentUser,
                                std::string(schema::kMakerKey) + schema::kProgramName + "\\" +
                                    schema::kOptionsSection,
                                name, platform::RegistryValue::String(value));
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace quorvel::testing
