// The SQL dialect of the programs' statements (see platform/store.h) turned
// into the database server's, over the catalog of the store's tables. Pure;
// used by the server store and tested on its own.
//
// On the server every table name is lower case and every field keeps the
// case it was made with, so names compare without regard to case here and
// come out quoted as the catalog has them. Each table the store makes has
// a key column kRowKey beside its fields (for table `index` the number of
// the pair), which "SELECT *" leaves out as SQLite leaves out its rowid.
#ifndef QUORVEL_PLATFORM_PG_SERVER_SQL_H_
#define QUORVEL_PLATFORM_PG_SERVER_SQL_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"
#include "platform/status.h"

namespace quorvel::platform::pg {

inline constexpr char kRowKey[] = "rowid";

struct TableInfo {
  std::vector<std::string> fields;  // in order, as made, without kRowKey
  bool keyed = false;               // holds kRowKey
};

struct Catalog {
  std::map<std::string, TableInfo> tables;  // by lower-case name

  // The table named `name` in any case; nullptr when there is none.
  const TableInfo* Table(std::string_view name) const;
  // The field named `name` in any case of any table, as made; "" when none.
  std::string Field(std::string_view name) const;
};

// The text of a string literal as lexed ('it''s'), its doubled
// apostrophes single again.
std::string LiteralText(std::string_view literal);
// `text` as a string literal of the server: 'it''s'.
std::string QuoteLiteral(std::string_view text);

// A name quoted for the server: "name", with " doubled.
std::string QuoteServerName(std::string_view name);

struct ServerStatement {
  std::string text;               // with $1.. for the parameters
  std::vector<Value> parameters;  // the values, LIKE patterns turned into expressions
  // For "SELECT list FROM table ..." without DISTINCT, GROUP BY, a join or
  // a second table: the table (lower case), and `keyed_text`, the same
  // select with the table's key first (as kRowKey).
  std::string single_table;
  std::string keyed_text;
};

// Turns `sql` with `parameters` for its "?"s into *statement: names quoted
// as the catalog has them, "Delete * FROM" without the "*", "SELECT *" of one
// table as the list of its fields, and "x LIKE 'pattern'", "x LIKE ?" and
// NOT LIKE as matches of the pattern's expression (like_regex.h), and each
// ORDER BY term with Null as the least value (NULLS FIRST ascending, NULLS
// LAST descending) unless it says otherwise. Fails with
// kTooFewParameters when the number of parameters differs from the "?"s,
// kSyntaxError for a text the lexer refuses, and kNotSupported for a LIKE
// whose pattern is neither a literal nor a parameter.
Status TranslateForServer(std::string_view sql, const std::vector<Value>& parameters,
                          const Catalog& catalog, ServerStatement* statement);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_SERVER_SQL_H_
