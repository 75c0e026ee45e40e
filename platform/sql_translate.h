// The SQL dialect of the programs' queries, turned into SQLite's: a small
// lexer, the statement translation (TranslateSql) and
// the parser of crosstab (TRANSFORM ... PIVOT) statements. Pure functions;
// used by database.cpp and tested on their own.
#ifndef QUORVEL_PLATFORM_SQL_TRANSLATE_H_
#define QUORVEL_PLATFORM_SQL_TRANSLATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quorvel::platform {

struct SqlToken {
  enum class Kind {
    kSpace,
    kComment,     // -- to the end of the line, or /* ... */
    kWord,        // a bare name or keyword
    kQuotedName,  // "name", `name` or [name]
    kString,      // 'text' ('' inside stands for one apostrophe)
    kNumber,
    kParameter,   // ?, ?NNN, :name, @name, $name
    kPunct        // an operator or punctuation, one or two characters
  };
  Kind kind;
  std::string_view text;  // the token as written, a view into the lexed SQL
  std::string name;       // kWord and kQuotedName: the name without quotes
};

// Cuts `sql` into tokens (spaces and comments included, so joining every
// token's text gives `sql` back). Fails with kSyntaxError on a literal,
// quoted name or comment that is not closed; *tokens is then unspecified.
Status LexSql(std::string_view sql, std::vector<SqlToken>* tokens);

// Turns a statement of the programs' dialect into SQLite's (pure; see database.h):
// "Delete * FROM t" -> "DELETE FROM "t"", table names (index is an SQL
// keyword) and table qualifiers ("index.bestand") quoted, [bracketed] names
// quoted. Literals and everything else pass unchanged, except that a literal
// holding a NUL (which SQLite's SQL text cannot hold) becomes its pieces
// joined with char(0).
std::string TranslateSql(std::string_view sql);

// `name` as an SQLite quoted identifier: "name", with " doubled.
std::string QuoteName(std::string_view name);

// A crosstab statement of the shape
//   TRANSFORM First(T.pivot) [AS alias] SELECT T.heading FROM [T]
//   [WHERE criteria] GROUP BY T.heading [ORDER BY T.heading [ASC]] PIVOT T.pivot
// Keywords and names compare without regard to case; the T. qualifiers are
// optional.
struct TransformStatement {
  std::string table;     // as written, without quotes or brackets
  std::string heading;   // the row heading field
  std::string pivot;     // the field whose values become the columns
  std::string criteria;  // the WHERE condition, translated to SQLite; "" when none
};

// Parses `transform_sql` into *query. Fails with kSyntaxError, naming what is
// wrong, when the text is not of the shape above, or when the criteria are not
// one self-contained condition (unbalanced parentheses, a ';', a comment).
Status ParseTransform(std::string_view transform_sql, TransformStatement* query);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_SQL_TRANSLATE_H_
