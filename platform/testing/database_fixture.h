// What the tests of the database facade and of the index folder share: the
// index schema made as the indexer makes it, a fresh database per test, and
// small readers of recordsets, crosstabs and raw files.
#ifndef QUORVEL_PLATFORM_TESTING_DATABASE_FIXTURE_H_
#define QUORVEL_PLATFORM_TESTING_DATABASE_FIXTURE_H_

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/testing/older_index.h"
#include "platform/testing/recordset_rows.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {

inline constexpr char kLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// The index schema, made the way the indexer makes it: field by field,
// index by index.
inline Status MakeIndexSchema(Store& db) {
  // One table as data. Each index covers a single field and takes that field's name.
  struct TableLayout {
    const char* table;
    std::vector<std::pair<const char*, FieldType>> fields;
    std::vector<std::pair<const char*, bool>> indexes;  // index on the field of its name; unique
  };
  const TableLayout layouts[] = {
      {"index",
       {{"woord", FieldType::kText}, {"bestand", FieldType::kText}, {"woordID", FieldType::kLong}},
       {{"woord", false}, {"bestand", false}}},
      {"verbodenwoord", {{"noway", FieldType::kText}}, {{"noway", false}}},
      {"htmlcode", {{"html", FieldType::kText}}, {{"html", false}}},
      {"inhoud", {{"bestand", FieldType::kText}, {"grootte", FieldType::kText}}, {{"bestand", true}}},
  };
  // For each table the fields go in before it is appended to the database, and the indexes after
  // that, through the same TableDef. The first failure ends the work and leaves the tables made so
  // far.
  for (const TableLayout& layout : layouts) {
    TableDef table(layout.table);
    for (const auto& [name, type] : layout.fields) table.AppendField(table.CreateField(name, type));
    Status status = db.AppendTableDef(&table);
    if (!status.ok()) return status;
    for (const auto& [name, unique] : layout.indexes) {
      IndexDef index = table.CreateIndex(name);
      index.AppendField(index.CreateField(name));
      // Set before AppendIndex hands the index over. Only `bestand` of `inhoud` is unique here, so
      // that table takes one row per document, while a word or document may recur in `index`.
      index.unique = unique;
      status = table.AppendIndex(index);
      if (!status.ok()) return status;
    }
  }
  return Status();
}

// The table name stands in brackets because INDEX is a keyword of SQL. The values travel as
// parameters, so a quote in a word needs no escaping.
inline Status AddPair(Database& db, const std::string& woord, const std::string& bestand) {
  return db.Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)", {woord, bestand});
}

// Every row of a recordset from the current one on, field `field` as text.
inline std::vector<std::string> Column(Recordset& rs, int field = 0) {
  std::vector<std::string> values;
  while (!rs.AtEnd()) {
    values.push_back(IsNull(rs.Field(field)) ? "<null>" : ValueText(rs.Field(field)));
    // A failed move ends the loop and the rows read so far are returned; the caller sees a shorter
    // list, not an error.
    if (!rs.MoveNext().ok()) break;
  }
  return values;
}

using CrosstabRows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// *rows is left alone when the query cannot be opened and cleared once it is. If a later move
// fails, it holds the rows read up to then.
inline Status ReadCrosstab(Database& db, const std::string& sql, CrosstabRows* rows) {
  std::unique_ptr<Crosstab> crosstab;
  Status status = db.OpenCrosstab(sql, &crosstab);
  if (!status.ok()) return status;
  rows->clear();
  while (!crosstab->AtEnd()) {
    rows->emplace_back(crosstab->RowHeading(), crosstab->RowValues());
    status = crosstab->MoveNext();
    if (!status.ok()) return status;
  }
  return Status();
}

// The criteria get parentheses of their own, so an OR inside them stays within the Where clause.
// They are pasted in as SQL text, not passed as a parameter.
inline std::string SearchQuery(const std::string& criteria) {
  return "TRANSFORM First(Index.woord) AS FirstOfwoord     SELECT index.bestand From [Index] "
         "Where (" +
         criteria + ") GROUP BY index.bestand ORDER BY index.bestand PIVOT index.woord";
}

// Names only, of files and subfolders directly in the folder. They are sorted because
// directory_iterator promises no order, and tests compare whole lists.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs SQL on a connection of its own, past the Database class. It returns void because ASSERT_EQ
// needs that; a failed ASSERT leaves only this function, not the calling test.
inline void RawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  // sqlite3_exec allocates the message, so SQLite must free it; a null pointer is allowed.
  sqlite3_free(error);
  sqlite3_close(db);
}

// A failure is recorded as a test failure, and whatever rows there are still come back.
inline std::vector<std::string> Outside(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  const Status status = testing::OutsideSql(path, sql, &rows);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return rows;
}

// How SQLite answers the run's lookup of one pair.
inline std::string PairLookupPlan(Database& db) {
  std::unique_ptr<Recordset> rs;
  EXPECT_TRUE(db.OpenRecordset(
                    "EXPLAIN QUERY PLAN SELECT * FROM index WHERE woord = ? AND bestand = ?",
                    RecordsetType::kSnapshot, {std::string("a"), std::string("b")}, &rs)
                  .ok());
  std::string plan;
  if (rs) {
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail; the ones before it are numbers.
    for (const std::string& line : Column(*rs, 3)) plan += line + "\n";
  }
  return plan;
}

// Gives each test a new database with the index schema, open in db_. The leading :: is needed,
// since plain `testing` in here means quorvel::testing.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Quorvel.mdb");
    // A failed ASSERT in SetUp keeps the test body from running, so tests may use db_ without
    // checking it.
    ASSERT_TRUE(Database::Create(path_, kLocale, 32, &db_).ok());
    ASSERT_TRUE(MakeIndexSchema(*db_).ok());
  }

  // A second connection to the same file while db_ may still be open, for tests of what one sees
  // of the other.
  std::unique_ptr<Database> OpenSecond() {
    std::unique_ptr<Database> second;
    EXPECT_TRUE(Database::Open(path_, &second).ok());
    return second;
  }

  // Members are destroyed in reverse order, so the database goes before the folder that holds its
  // file.
  testing::TempFolder folder_{"database"};
  std::string path_;
  std::unique_ptr<Database> db_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_TESTING_DATABASE_FIXTURE_H_
