#include "platform/index/earlier_crosstab.h"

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
#include "platform/engine/grouping_crosstab.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnText;
using engine::Connection;
using engine::IndexOnField;
using engine::OwnedStatement;
using engine::TableExists;

namespace {

// A plan on the vocabulary table fetches the matching rows word by word through
// the word index and sorts them, at about twelve times the cost per row of
// walking the document index in order: past one row in twelve the walk is
// cheaper. At most kMaxBoundWords words are bound into the row query.
constexpr double kVocabularyPlanShare = 12.0;
constexpr std::size_t kMaxBoundWords = 20000;

}  // namespace

// The crosstab of an earlier file: the criteria judged on its vocabulary table
// when it has one and few rows match, else every row judged in `bestand`
// order through the document index.
Status OpenTableCrosstab(const std::shared_ptr<Connection>& connection, const std::string& table,
                         const std::string& quoted_table, const std::string& heading,
                         const std::string& pivot, const std::string& criteria,
                         bool use_word_counts, std::unique_ptr<Crosstab>* crosstab) {
  Connection& db = *connection;
  const std::string operation = "crosstab query on table " + table;
  const std::string heading_column = quoted_table + "." + QuoteName(heading);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot);
  const std::string select = "SELECT " + heading_column + ", " + pivot_column + " FROM " +
                             QuoteName(table) + " AS " + quoted_table;
  const std::string not_null =
      " AND " + heading_column + " IS NOT NULL AND " + pivot_column + " IS NOT NULL";
  const std::string order = " ORDER BY " + heading_column + ", " + quoted_table + ".rowid";
  std::string sql;
  std::vector<std::string> words;  // bound to the row query's IN list
  if (use_word_counts && EqualsNoCase(pivot, kWoord) && TableExists(db, kVocabularyTable)) {
    OwnedStatement judge;
    if (db.PrepareOwned(operation,
                        "SELECT woord, uses FROM (SELECT woord, uses FROM \"vocabulary\") AS " +
                            quoted_table + " WHERE (" + criteria + ")",
                        &judge)
            .ok()) {
      // Rows are only ever appended, so the last rowid is near the row count.
      double all_rows = 0;
      CachedStatement last(&db);
      if (last.Prepare(operation, "SELECT max(rowid) FROM " + QuoteName(table)).ok() &&
          sqlite3_step(last.get()) == SQLITE_ROW) {
        all_rows = sqlite3_column_double(last.get(), 0);
      }
      const std::string word_index = IndexOnField(db, table, pivot);
      bool few = !word_index.empty();
      double matching_rows = 0;
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
        words.push_back(ColumnText(judge.get(), 0));
        matching_rows += sqlite3_column_double(judge.get(), 1);
        if (words.size() > kMaxBoundWords || matching_rows * kVocabularyPlanShare > all_rows) {
          few = false;  // walking is cheaper: no need to judge the rest
          break;
        }
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db.Error(operation, rc);
      if (words.empty()) {
        *crosstab = engine::EmptyCrosstab(connection);
        return Status();
      }
      if (few) {
        // The criteria are applied again to each row, so a row matches
        // exactly when it would without the vocabulary table.
        std::string marks;
        for (std::size_t i = 0; i < words.size(); ++i) marks += i ? ", ?" : "?";
        sql = select + " INDEXED BY " + QuoteName(word_index) + " WHERE " + pivot_column +
              " IN (" + marks + ") AND (" + criteria + ")" + not_null + order;
      }
    }
    if (sql.empty()) words.clear();
  }
  if (sql.empty()) {
    const std::string heading_index = IndexOnField(db, table, heading);
    sql = select + (heading_index.empty() ? "" : " INDEXED BY " + QuoteName(heading_index)) +
          " WHERE (" + criteria + ")" + not_null + order;
  }
  OwnedStatement statement;
  Status status = db.PrepareOwned(operation, sql, &statement);
  if (!status.ok()) return status;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int rc = sqlite3_bind_text64(statement.get(), static_cast<int>(i + 1), words[i].data(),
                                       words[i].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return db.Error(operation, rc);
  }
  return engine::OpenGroupingCrosstab(connection, std::move(statement),
                                      !EqualsNoCase(heading, kBestand) && !EqualsNoCase(heading, kWoordId),
                                      EqualsNoCase(pivot, kWoord), crosstab);
}

}  // namespace quorvel::platform
