#include "platform/pg/word_crosstab.h"

#include <cstddef>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/index/word_criteria.h"
#include "platform/pg/server_sql.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::pg {
namespace {

// The longest run of ordinary characters of a LIKE pattern, folded as the
// server's lower() folds under COLLATE "C" (A to Z only): every word the
// pattern matches holds it, folded alike. "" when the pattern has a list
// ([...]), whose bounds are the matcher's business, or no such run.
std::string NeededPiece(std::string_view pattern) {
  std::string longest;
  std::string run;
  for (char c : pattern) {
    if (c == '[' || c == ']') return "";
    if (c == '*' || c == '?' || c == '#') {
      run.clear();
      continue;
    }
    run += FoldCase(c);
    if (run.size() > longest.size()) longest = run;
  }
  return longest;
}

// A condition that every word the criteria match meets, cheap to test
// before the regular expressions (in a CASE, as the planner would
// otherwise put the expressions first): each pattern's needed piece in the
// folded word. "" when some test needs none (an exact word, a list).
// REQUIRES: the criteria are of the shape WordCriteria parses.
std::string Prefilter(std::string_view criteria) {
  std::vector<SqlToken> tokens;
  if (!LexSql(criteria, &tokens).ok()) return "";
  std::string pieces;
  const SqlToken* previous = nullptr;
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlToken::Kind::kSpace || token.kind == SqlToken::Kind::kComment) continue;
    if (token.kind == SqlToken::Kind::kString) {
      const bool like = previous != nullptr && previous->kind == SqlToken::Kind::kWord &&
                        EqualsNoCase(previous->name, "LIKE");
      const std::string piece = like ? NeededPiece(LiteralText(token.text)) : "";
      if (piece.empty()) return "";
      pieces += (pieces.empty() ? "" : " OR ") + ("strpos(folded, " + QuoteLiteral(piece) + ") > 0");
    }
    previous = &token;
  }
  return pieces;
}

}  // namespace

bool WordCrosstabSql(std::string_view criteria, const std::string& server_criteria,
                     std::string* sql) {
  // Only tests of `woord` against literals: nothing else of a row of the
  // view can be named, so judging a word stands for judging each of its pairs.
  WordCriteria words;
  if (criteria.empty() || server_criteria.empty() || !words.Parse(criteria)) return false;
  const std::string prefilter = Prefilter(criteria);
  // The word as the view shows it, under the view's name, so the criteria
  // read as they do on the view (also when they qualify with it).
  *sql =
      "WITH matched AS MATERIALIZED (SELECT number, woord, dense_rank() OVER (ORDER BY woord) AS "
      "place FROM (SELECT number, woord::citext COLLATE \"C\" AS woord, lower(woord) AS folded "
      "FROM words) AS \"index\" WHERE " +
      (prefilter.empty() ? "(" + server_criteria + ")"
                         : "CASE WHEN " + prefilter + " THEN (" + server_criteria + ") END") +
      ") "
      "SELECT d.bestand, m.woord FROM pairs p JOIN matched m ON m.number = p.word "
      "JOIN (SELECT number, bestand, row_number() OVER (ORDER BY bestand) AS place FROM documents) "
      "AS d ON d.number = p.document "
      "WHERE p.word = ANY (ARRAY(SELECT number FROM matched)) ORDER BY d.place, m.place, p.rowid";
  return true;
}

}  // namespace quorvel::platform::pg
