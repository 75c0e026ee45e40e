#include "platform/index/crosstab.h"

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
#include "platform/index/earlier_crosstab.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/index/numbers_crosstab.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::Connection;
using engine::OwnedStatement;
using engine::TableExists;

namespace {

// OpenIndexCrosstab inside the read transaction it opens.
Status OpenIndexCrosstabInOneView(const std::shared_ptr<Connection>& connection,
                                  const std::string& table, const std::string& heading,
                                  const std::string& pivot, const std::string& criteria,
                                  bool use_word_counts, std::unique_ptr<Crosstab>* crosstab,
                                  bool* handled) {
  Connection& db = *connection;
  const bool numbers = HasNumbersLayout(db);
  if (!numbers && !TableExists(db, kIndexName)) return Status();
  const auto column = [](const std::string& name) -> std::string {
    for (std::string_view field : {kWoord, kBestand, kWoordId}) {
      if (EqualsNoCase(name, field)) return std::string(field);
    }
    return "";
  };
  const std::string heading_field = column(heading);
  const std::string pivot_field = column(pivot);
  if (heading_field.empty() || pivot_field.empty()) {
    return Status();  // the facade reports the unknown field
  }
  *handled = true;
  const std::string condition = criteria.empty() ? "1" : criteria;
  const std::string quoted_table = QuoteName(table);  // criteria may qualify with it
  if (!numbers) {
    return OpenTableCrosstab(connection, std::string(kIndexName), quoted_table, heading_field,
                             pivot_field, condition, use_word_counts, crosstab);
  }
  // Pairs that keep their document beside them (a file a writer has not
  // opened since) are read through the view.
  if (use_word_counts && heading_field == kBestand && pivot_field == kWoord &&
      PairsNumberedByDocument(db)) {
    bool judged = false;
    Status status = OpenNumbersCrosstab(connection, quoted_table, condition, crosstab, &judged);
    if (!status.ok() || judged) return status;
  }
  // The criteria name more than the word (or every row is to be judged):
  // the rows of the view, grouped in heading order.
  const std::string heading_column = quoted_table + "." + QuoteName(heading_field);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot_field);
  const std::string sql = "SELECT " + heading_column + ", " + pivot_column +
                          " FROM \"index_rows\" AS " + quoted_table + " WHERE (" + condition +
                          ") AND " + heading_column + " IS NOT NULL AND " + pivot_column +
                          " IS NOT NULL ORDER BY " + heading_column + ", " + quoted_table +
                          ".pair";
  OwnedStatement statement;
  Status status = db.PrepareOwned("crosstab query on table index", sql, &statement);
  if (!status.ok()) return status;
  return engine::OpenGroupingCrosstab(connection, std::move(statement), heading_field == kWoord,
                                      pivot_field == kWoord, crosstab);
}

}  // namespace

Status OpenIndexCrosstab(const std::shared_ptr<Connection>& connection, const std::string& table,
                         const std::string& heading, const std::string& pivot,
                         const std::string& criteria, bool use_word_counts,
                         std::unique_ptr<Crosstab>* crosstab, bool* handled) {
  *handled = false;
  if (!EqualsNoCase(table, kIndexName)) return Status();
  // The words are judged in one statement and their pairs read in others:
  // each in a read transaction of its own would let a document committed
  // in between show only those of its words that were there to be judged.
  // So all of them read the file as one commit left it. The statement the
  // crosstab goes on reading keeps that view after the COMMIT below, as
  // SQLite ends a read transaction only once its last statement is done.
  Connection& db = *connection;
  const bool own_transaction = !db.InTransaction();
  if (own_transaction) {
    Status status = db.Exec("crosstab query on table index", "BEGIN;");
    if (!status.ok()) return status;
  }
  Status status = OpenIndexCrosstabInOneView(connection, table, heading, pivot, criteria,
                                             use_word_counts, crosstab, handled);
  if (own_transaction) (void)db.Exec("crosstab query on table index", "COMMIT;");
  return status;
}

}  // namespace quorvel::platform
