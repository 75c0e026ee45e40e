// The criteria text and the crosstab query of a search.
//
// The criteria text is the only SQL built from a person's input. Each search
// word becomes one LIKE (or, for exact matches, "=") condition on `woord`
// whose literal has every apostrophe doubled, so no search text can end the
// literal; the engine's pattern characters (* ? # [ ]) in a word keep their
// pattern meaning.
#ifndef QUORVEL_COMMON_SEARCH_CRITERIA_H_
#define QUORVEL_COMMON_SEARCH_CRITERIA_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/search_words.h"

namespace quorvel {

// Returns `text` with every apostrophe doubled, for use inside '...'.
std::string QuoteSqlLiteral(std::string_view text);

// The criteria text of `SearchWords` (already in their order): one piece per
// word, the first "( woord LIKE '*term*') ", each later word
// " OR ( woord LIKE '*term*') " without an operator and
// " OR ( woord LIKE '*term*')" (no final space) with one. With `exact_match`
// a word with an operator uses "( woord = 'term') " and
// " OR ( woord = 'term')" instead; words without an operator never change.
std::string CriteriaText(const std::vector<std::string>& SearchWords, bool exact_match = false);

// Cuts `search_text` into words (SplitSearchText), puts them in `order` into
// *SearchWords (replacing what it held) and returns their criteria text.
std::string MaakSQLString(std::string_view search_text, WordOrder order, bool exact_match,
                          std::vector<std::string>* SearchWords);

// The crosstab query over table `index` with `criteria` as its condition:
// one row per `bestand` (ascending) with the words that met the criteria.
std::string CrosstabQuery(std::string_view criteria);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_SEARCH_CRITERIA_H_
