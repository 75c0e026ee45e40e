/*
 * Builds the SQL of a search from the typed text. MaakSQLString splits and orders the words and
 * has CriteriaText turn them into OR-ed conditions; CrosstabQuery then wraps that text into the
 * full query. The word list handed back is the one the criteria were built from.
 */
#include "common/search_criteria.h"

#include <utility>

namespace quorvel {

std::string QuoteSqlLiteral(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

// For "+cat", "dog" the first piece's final space meets the one in " OR ", giving two spaces
// between them. No words give an empty text.
std::string CriteriaText(const std::vector<std::string>& SearchWords, bool exact_match) {
  std::string criteria;
  bool first = true;
  for (const std::string& word : SearchWords) {
    const bool with_operator = HasOperator(word);
    const std::string term = QuoteSqlLiteral(CriteriaTerm(word));
    if (!first) criteria += " OR ";
    if (with_operator && exact_match) {
      criteria += "( woord = '" + term + "')";
    } else {
      criteria += "( woord LIKE '*" + term + "*')";
    }
    // The first piece and later words without an operator end with a space;
    // later words with an operator do not. Callers compare the text exactly.
    if (first || !with_operator) criteria += ' ';
    first = false;
  }
  return criteria;
}

std::string MaakSQLString(std::string_view search_text, WordOrder order, bool exact_match,
                          std::vector<std::string>* SearchWords) {
  *SearchWords = OrderSearchWords(SplitSearchText(search_text), order);
  return CriteriaText(*SearchWords, exact_match);
}

// `criteria` is inserted as it stands, so its literals must already be quoted. The parentheses
// keep its ORs together as one condition.
std::string CrosstabQuery(std::string_view criteria) {
  std::string query = "TRANSFORM First(Index.woord) AS FirstOfwoord    ";
  query += " SELECT index.bestand";
  query += " From [Index]";
  query += " Where (";
  query += criteria;
  query += ")";
  query += " GROUP BY index.bestand";
  query += " ORDER BY index.bestand";
  query += " PIVOT index.woord";
  return query;
}

}  // namespace quorvel
