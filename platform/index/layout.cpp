/*
 * Recognises, creates and describes the tables that stand behind table index. Two layouts are told
 * apart: the numbers layout, where index is a view over words, documents and pairs, and a plain
 * table index, which may have a vocabulary of counts beside it. The checks read the schema afresh
 * on each call and keep no state, so their answers hold only until the schema changes.
 * CountRowsSql and IndexTableSource build on those checks to choose the fastest source that is
 * complete at that moment.
 */
#include "platform/index/layout.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/engine/table_recordset.h"
#include "platform/index/layout_sql.h"
#include "platform/index/names_copy_store.h"
#include "platform/index/word_copy.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::BindText;
using engine::CachedStatement;
using engine::ColumnInfo;
using engine::Connection;
using engine::IndexOnField;
using engine::TableColumns;
using engine::TableExists;

namespace {

// The index schema, known here so that Open can tell an index database from
// any other SQLite file.
struct KnownTable {
  // Compared without regard to case, as are the fields.
  std::string_view name;
  std::vector<std::string_view> fields;
};
// The least a file must have: CheckIndexSchema ignores further tables and fields.
const KnownTable kIndexSchema[] = {
    {tables::kIndex, {tables::kWoord, tables::kBestand, tables::kWoordId}},
    {tables::kInhoud, {tables::kBestand, tables::kGrootte}},
    {tables::kVerbodenwoord, {tables::kNoway}},
    {tables::kHtmlcode, {tables::kHtml}},
};

// Names that belong to the store's own bookkeeping, of either layout, rather than to the tables in
// kIndexSchema.
constexpr std::string_view kLayoutTables[] = {"documents", "words", "pairs", "index_rows",
                                              "vocabulary", kWordCopyTable, kNamesCopyTable};

}  // namespace

// The view is the mark of this layout: in the other one index is a table, so no view has its name.
bool HasNumbersLayout(Connection& connection) { return SchemaHas(connection, "view", kIndexName); }

bool PairsNumberedByDocument(Connection& connection) {
  // SQLite returns an error when the table or column does not exist, so the result code alone
  // answers; the null arguments decline the column's details.
  return sqlite3_table_column_metadata(connection.db(), "main", "pairs", "pair", nullptr, nullptr,
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Asks for the column in the same way, so a file whose documents table lacks it simply keeps no
// times.
bool KeepsDocumentTimes(Connection& connection) {
  return sqlite3_table_column_metadata(connection.db(), "main", "documents", "modified", nullptr,
                                       nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// While deferred, the index exists under its usual name but as a partial one. A missing index
// therefore answers false here, not true.
bool WordsInOrderDeferred(Connection& connection) {
  return engine::SchemaAnswers(
      connection, "SELECT 1 FROM pragma_index_list('words') WHERE name = ?1 AND partial",
      {kWordsInOrder});
}

// The uses in words can be trusted only when nothing that maintains or completes them is absent:
// one missing trigger means that pairs may have come or gone uncounted.
bool CountsComplete(Connection& connection) {
  if (!SchemaHas(connection, "index", kPairsByWord) || WordsInOrderDeferred(connection)) {
    return false;
  }
  for (const char* trigger : kCountTriggerNames) {
    if (!SchemaHas(connection, "trigger", trigger)) return false;
  }
  return true;
}

// Stops at the first failure and undoes nothing itself; earlier statements stay unless the
// caller's transaction is rolled back.
Status ExecAll(Connection& connection, std::string_view operation,
               const std::vector<const char*>& statements) {
  for (const char* sql : statements) {
    Status status = connection.Exec(operation, sql);
    if (!status.ok()) return status;
  }
  return Status();
}

// From the first trigger dropped, CountsComplete answers false and row counts are taken from the
// pairs instead.
Status DropCountTriggers(Connection& connection, std::string_view operation) {
  for (const char* trigger : kCountTriggerNames) {
    Status status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    if (!status.ok()) return status;
  }
  return Status();
}

// The view comes first because its triggers need it to exist; SQLite takes writes to a view only
// through such triggers.
Status CreateIndexViews(Connection& connection, std::string_view operation) {
  Status status = connection.Exec(operation, kViewsDdl);
  for (const char* trigger : kViewTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  return status;
}

// The order matters: the tables come before the triggers that are attached to them. After a
// failure the remaining steps are skipped and the first error is returned.
Status CreateNumbersLayout(Connection& connection, std::string_view operation) {
  Status status = connection.Exec(operation, kTablesDdl);
  if (status.ok()) status = CreateIndexViews(connection, operation);
  for (const char* trigger : kCountTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  if (status.ok()) status = CreateWordCopyLayout(connection, operation);
  if (status.ok()) status = CreateNamesCopyLayout(connection, operation);
  return status;
}

// The highest rowid, not the number of documents: rowids 1, 2 and 9 give 9. It suits an upper
// bound for document numbers.
std::size_t LastDocument(Connection& connection) {
  CachedStatement last(&connection);
  if (last.Prepare("read the documents", "SELECT max(rowid) FROM \"documents\"").ok() &&
      sqlite3_step(last.get()) == SQLITE_ROW) {
    // On an empty table max gives NULL, which SQLite reads as 0; a negative rowid is raised to 0
    // before the cast to an unsigned type. A failed read gives 0 too.
    return static_cast<std::size_t>(std::max<std::int64_t>(sqlite3_column_int64(last.get(), 0), 0));
  }
  return 0;
}

// The counterpart of CountsComplete for a plain table index. The index on woord is required as
// well, since CountRowsSql looks up the rows without a word by that field.
bool VocabularyComplete(Connection& connection) {
  if (!TableExists(connection, kVocabularyTable)) return false;
  for (const char* trigger : kVocabularyTriggers) {
    if (!SchemaHas(connection, "trigger", trigger)) return false;
  }
  return !IndexOnField(connection, kIndexName, kWoord).empty();
}

bool IsLayoutTable(std::string_view name) {
  return std::any_of(std::begin(kLayoutTables), std::end(kLayoutTables),
                     [name](std::string_view table) { return EqualsNoCase(name, table); });
}

Status CheckIndexSchema(Connection& connection) {
  const std::string& path = connection.path();
  const auto refuse = [&path](const std::string& why) {
    return Status::Failure(kNotAnIndexDatabase,
                           "open " + path + ": not an index database (" + why + ")");
  };
  for (const KnownTable& table : kIndexSchema) {
    std::vector<ColumnInfo> columns;
    std::string stored_name;
    Status status = TableColumns(connection, table.name, &columns, &stored_name);
    // A missing table is a verdict on the file, so it is told apart from the failures to read it
    // below.
    if (status.number() == kTableNotFound) {
      return refuse("it has no table " + std::string(table.name));
    }
    if (!status.ok()) {
      // Copied at once, because the next call on the connection may overwrite SQLite's message.
      const std::string message = sqlite3_errmsg(connection.db());
      // The low byte is the primary result code: the extended code 267 becomes 11, SQLITE_CORRUPT.
      const int code = sqlite3_errcode(connection.db()) & 0xff;
      if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT) {
        return refuse(message);
      }
      // Other failures, such as a lock, say nothing about what the file is, so they keep their own
      // status.
      return status;
    }
    for (std::string_view field : table.fields) {
      const bool present = std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
        return EqualsNoCase(c.name, field);
      });
      if (!present) {
        return refuse("table " + std::string(table.name) + " has no field " + std::string(field));
      }
    }
  }
  return Status();
}

// The fields must match in number, order and type, as only this exact definition can be replaced
// by the fixed numbers layout.
bool IsIndexTableDefinition(std::string_view table, const std::vector<FieldDef>& fields) {
  return EqualsNoCase(table, kIndexName) && fields.size() == 3 &&
         EqualsNoCase(fields[0].name, kWoord) && fields[0].type == FieldType::kText &&
         EqualsNoCase(fields[1].name, kBestand) && fields[1].type == FieldType::kText &&
         EqualsNoCase(fields[2].name, kWoordId) && fields[2].type == FieldType::kLong;
}

Status CreateIndexTable(Connection& connection) {
  return CreateNumbersLayout(connection, "create table index");
}

bool IsIndexView(Connection& connection, std::string_view table) {
  return EqualsNoCase(table, kIndexName) && HasNumbersLayout(connection);
}

// The index's own name appears only in the error text: the statements are fixed, so the field
// alone decides what is built.
Status AppendIndexTableIndex(Connection& connection, const IndexDef& index) {
  const std::string operation = "create index " + index.name + " on table index";
  if (index.fields.size() == 1 && EqualsNoCase(index.fields[0].name, kWoord)) {
    // Finding rows by word takes two steps, word to number and number to pairs, hence two indexes.
    return ExecAll(connection, operation, {kWordsInOrderDdl, kPairsByWordDdl});
  }
  if (index.fields.size() == 1 && EqualsNoCase(index.fields[0].name, kBestand)) {
    return connection.Exec(operation, kPairsByDocumentDdl);
  }
  return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                            ": only woord and bestand have an index");
}

// Returns the statement without running it. The choice rests on the schema as it is now, so run
// the statement before the triggers or indexes can change.
std::string CountRowsSql(Connection& connection, std::string_view table, bool use_word_counts) {
  if (!EqualsNoCase(table, kIndexName)) return "SELECT count(*) FROM " + QuoteName(table);
  // The word counts hold the pairs of every word; the pairs without one
  // are found through the pairs by word. One statement: one view of the file.
  if (HasNumbersLayout(connection)) {
    if (use_word_counts && CountsComplete(connection)) {
      // With uses of 3 and 2 and one pair without a word, this gives 5 + 1 = 6. The coalesce is
      // needed because sum over no words is NULL, which would make the whole result NULL.
      return "SELECT (SELECT coalesce(sum(uses), 0) FROM \"words\") + "
             "(SELECT count(*) FROM \"pairs\" WHERE word IS NULL)";
    }
    return "SELECT count(*) FROM \"pairs\"";
  }
  // The same sum for the plain table, with the counts taken from vocabulary.
  if (use_word_counts && VocabularyComplete(connection)) {
    return "SELECT (SELECT coalesce(sum(uses), 0) FROM \"vocabulary\") + "
           "(SELECT count(*) FROM \"index\" WHERE woord IS NULL)";
  }
  return "SELECT count(*) FROM \"index\"";
}

bool HasWordCounts(Connection& connection) {
  if (HasNumbersLayout(connection)) return CountsComplete(connection);
  return TableExists(connection, kVocabularyTable);
}

// Fills *source so that a recordset can read the view through the rows behind it, with pair as the
// key. For any other table it returns false and leaves *source untouched.
bool IndexTableSource(Connection& connection, std::string_view table,
                      engine::TableSource* source) {
  if (!IsIndexView(connection, table)) return false;
  source->table = std::string(kIndexName);
  source->rows = "index_rows";
  source->key = "pair";
  source->fields = {std::string(kWoord), std::string(kBestand), std::string(kWoordId)};
  // Only orders whose indexes exist now are offered, so during a load the list may lack woord.
  source->orders.clear();
  // Index woord stands for both, and a bulk load defers the pairs by word.
  if (SchemaHas(connection, "index", kWordsInOrder) && SchemaHas(connection, "index", kPairsByWord)) {
    source->orders.emplace_back(kWoord, kWoord);
  }
  if (SchemaHas(connection, "index", kPairsByDocument)) {
    source->orders.emplace_back(kBestand, kBestand);
  }
  source->view = true;
  return true;
}

}  // namespace quorvel::platform
