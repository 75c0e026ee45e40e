#include "platform/pg/word_crosstab.h"

#include "platform/index/word_criteria.h"

namespace quorvel::platform::pg {

bool WordCrosstabSql(std::string_view criteria, const std::string& server_criteria,
                     std::string* sql) {
  // Only tests of `woord` against literals: nothing else of a row of the
  // view can be named, so judging a word stands for judging each of its pairs.
  WordCriteria words;
  if (criteria.empty() || server_criteria.empty() || !words.Parse(criteria)) return false;
  // The word as the view shows it, under the view's name, so the criteria
  // read as they do on the view (also when they qualify with it).
  *sql =
      "WITH matched AS MATERIALIZED (SELECT number, woord, dense_rank() OVER (ORDER BY woord) AS "
      "place FROM (SELECT number, woord::citext COLLATE \"C\" AS woord FROM words) AS \"index\" "
      "WHERE (" +
      server_criteria +
      ")) "
      "SELECT d.bestand, m.woord FROM pairs p JOIN matched m ON m.number = p.word "
      "JOIN (SELECT number, bestand, row_number() OVER (ORDER BY bestand) AS place FROM documents) "
      "AS d ON d.number = p.document "
      "WHERE p.word = ANY (ARRAY(SELECT number FROM matched)) ORDER BY d.place, m.place, p.rowid";
  return true;
}

}  // namespace quorvel::platform::pg
