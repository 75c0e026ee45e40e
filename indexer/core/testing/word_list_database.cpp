/*
 * Builds and reads back index databases for tests. Failures are reported through gtest's
 * ADD_FAILURE rather than returned, so a test goes on and still ends red. Both row helpers turn
 * their arguments into lists of field and value pairs and hand them to AddRows, which uses a
 * connection of its own and one transaction. ColumnInIndexOrder opens another connection to read,
 * so the database must have been created first with CreateWordListDatabase.
 */
#include "indexer/core/testing/word_list_database.h"

#include <memory>

#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "common/schema.h"
#include "platform/database.h"

namespace quorvel::testing {
namespace {

using platform::Database;
using platform::Recordset;
using platform::Status;

// Evaluates `expression` once. The do/while makes it a single statement, so it can be the body of
// a loop without braces. It does not return from the function, because some callers return a
// value, which gtest's ASSERT macros do not allow.
#define QUORVEL_EXPECT_OK(expression)                          \
  do {                                                         \
    const Status status_ = (expression);                       \
    if (!status_.ok()) ADD_FAILURE() << #expression << ": " << status_.ToString(); \
  } while (false)

// The pointer may be null after a failed open, so callers test it before use.
std::unique_ptr<Database> OpenOrFail(const std::string& path) {
  std::unique_ptr<Database> database;
  QUORVEL_EXPECT_OK(Database::Open(path, &database));
  return database;
}

// Each inner vector is one row. Field names are plain pointers and must outlive the call; the
// callers pass schema constants.
void AddRows(const std::string& path, const char* table,
             const std::vector<std::vector<std::pair<const char*, std::string>>>& rows) {
  std::unique_ptr<Database> database = OpenOrFail(path);
  if (!database) return;
  std::unique_ptr<Recordset> cursor;
  QUORVEL_EXPECT_OK(database->OpenTable(table, &cursor));
  if (!cursor) return;
  QUORVEL_EXPECT_OK(database->BeginTrans());
  for (const auto& row : rows) {
    QUORVEL_EXPECT_OK(cursor->AddNew());
    for (const auto& [field, value] : row) QUORVEL_EXPECT_OK(cursor->SetField(field, value));
    QUORVEL_EXPECT_OK(cursor->Update());
  }
  QUORVEL_EXPECT_OK(database->CommitTrans());
}

}  // namespace

void CreateWordListDatabase(const std::string& path) {
  QUORVEL_EXPECT_OK(CreateIndexDatabase(path));
}

void AddIndexRows(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::vector<std::pair<const char*, std::string>>> rows;
  for (const auto& [word, document] : pairs) {
    rows.push_back({{schema::kWoord, word}, {schema::kBestand, document}});
  }
  AddRows(path, schema::kIndexTable, rows);
}

void AddIgnoredRows(const std::string& path, const std::vector<std::string>& words) {
  std::vector<std::vector<std::pair<const char*, std::string>>> rows;
  for (const std::string& word : words) rows.push_back({{schema::kNoway, word}});
  AddRows(path, schema::kVerbodenTable, rows);
}

std::vector<std::string> ColumnInIndexOrder(const std::string& path, const std::string& table,
                                            const std::string& index) {
  std::vector<std::string> values;
  std::unique_ptr<Database> database = OpenOrFail(path);
  if (!database) return values;
  std::unique_ptr<Recordset> cursor;
  QUORVEL_EXPECT_OK(database->OpenTable(table, &cursor));
  if (!cursor) return values;
  QUORVEL_EXPECT_OK(cursor->SetIndex(index));
  for (; !cursor->AtEnd(); (void)cursor->MoveNext()) {
    // Field 0 is the first column of the table, whichever index sets the order. Equal values are
    // kept, so a test can count rows.
    values.push_back(platform::ValueText(cursor->Field(0)));
  }
  return values;
}

}  // namespace quorvel::testing
