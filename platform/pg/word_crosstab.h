// The crosstab of table `index` by `bestand` and `woord` when the criteria
// test only the word, as the searches write them: the criteria are judged
// once per distinct word (table `words` holds each word once; a word that
// lacks a piece every pattern needs is passed over before any regular
// expression is tried), and only the pairs of the matching words are read,
// through the pairs' index on the word.
//
// The statement is shaped so that its plan is the same whatever the
// planner is told of the cursor it is read through: the numbers of the
// matching words go to the pairs as one array, whose size the planner
// cannot guess too large, and the rows are sorted by numbers (the place of
// each document in `bestand` order and of each word in `woord` order)
// instead of by the texts themselves.
//
// Pure: no connection.
#ifndef QUORVEL_PLATFORM_PG_WORD_CROSSTAB_H_
#define QUORVEL_PLATFORM_PG_WORD_CROSSTAB_H_

#include <string>
#include <string_view>

namespace quorvel::platform::pg {

// Sets *sql to the statement of the crosstab (rows `bestand`, `woord` in
// the order: `bestand`, then `woord` without regard to case, then the
// pair's number) and returns true when `criteria` (as parsed from the
// crosstab's text) test only the word; `server_criteria` is the same
// condition in the server's dialect. Returns false, leaving *sql, for any
// other criteria (or none): the rows of the view are then to be judged.
bool WordCrosstabSql(std::string_view criteria, const std::string& server_criteria,
                     std::string* sql);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_WORD_CROSSTAB_H_
