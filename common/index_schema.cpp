#include "common/index_schema.h"

#include <vector>

#include "common/schema.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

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

}  // namespace

Status CreateIndexTables(platform::IndexStore& database) {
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

Status CreateIndexDatabase(const std::string& database_file, platform::FileSystem& files) {
  return platform::CreateIndexStore(database_file, schema::kDatabaseLocale,
                                    schema::kDatabaseOptions, CreateIndexTables, files);
}

}  // namespace quorvel
