// Search texts as a person types them: the cut into words gives back the
// text, the desktop order is a strict weak order (std::stable_sort needs
// one) in which the words come out sorted, and the criteria text built from
// any text consists of the fixed pieces only, each literal holding exactly
// its word's term. That last property is what keeps a search text from
// changing the SQL statement.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/search_criteria.h"
#include "common/search_words.h"
#include "tests/criteria_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::DesktopWordLess;
using quorvel::testing::Take;
using quorvel::testing::TakeLiteral;

// Consumes the criteria from the front, one piece per word in the order of `words`; the view is a
// local copy, so the caller's text stays whole. Text that a word managed to put outside its
// literal makes a later Take fail or is left over at the end.
void CheckCriteria(const std::vector<std::string>& words, bool exact, std::string_view criteria) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool with_operator = quorvel::HasOperator(word);
    // The test on i comes first so that nothing is consumed before the first piece.
    QUORVEL_FUZZ_CHECK(i == 0 || Take(&criteria, " OR "), "no OR between words");
    QUORVEL_FUZZ_CHECK(Take(&criteria, "( woord "), "piece does not start with the field");
    const std::string term(quorvel::CriteriaTerm(word));
    std::string literal;
    // `exact` changes only words with an operator; a word without one is searched with LIKE in
    // both modes.
    if (exact && with_operator) {
      QUORVEL_FUZZ_CHECK(Take(&criteria, "= ") && TakeLiteral(&criteria, &literal),
                         "no = literal");
      QUORVEL_FUZZ_CHECK(literal == term, "literal is not the term");
    } else {
      QUORVEL_FUZZ_CHECK(Take(&criteria, "LIKE ") && TakeLiteral(&criteria, &literal),
                         "no LIKE literal");
      // Only the two outer stars are added to the term, so the comparison also shows any character
      // lost or doubled inside the literal.
      QUORVEL_FUZZ_CHECK(literal == "*" + term + "*", "pattern is not the term");
    }
    QUORVEL_FUZZ_CHECK(Take(&criteria, ")"), "piece not closed");
    // The first piece always has a space after it, later ones only when their word has no
    // operator. As " OR " brings its own leading space, two spaces stand between the first and
    // second pieces.
    if (i == 0 || !with_operator) QUORVEL_FUZZ_CHECK(Take(&criteria, " "), "no space after piece");
  }
  QUORVEL_FUZZ_CHECK(criteria.empty(), "more text after the last piece");
}

// Tries every triple of the first ten words at most, which keeps the cubic loop to 1000 rounds
// however long the text is.
void CheckOrder(const std::vector<std::string>& words) {
  const std::size_t n = std::min<std::size_t>(words.size(), 10);
  for (std::size_t a = 0; a < n; ++a) {
    QUORVEL_FUZZ_CHECK(!DesktopWordLess(words[a], words[a]), "order is not irreflexive");
    for (std::size_t b = 0; b < n; ++b) {
      const bool ab = DesktopWordLess(words[a], words[b]);
      QUORVEL_FUZZ_CHECK(!(ab && DesktopWordLess(words[b], words[a])), "order is not asymmetric");
      for (std::size_t c = 0; c < n; ++c) {
        const bool bc = DesktopWordLess(words[b], words[c]);
        const bool ac = DesktopWordLess(words[a], words[c]);
        // Written as an implication: the check only bites when a comes before b and b before c.
        QUORVEL_FUZZ_CHECK(!(ab && bc) || ac, "order is not transitive");
        // Equivalence (neither before the other) must be transitive too.
        const bool a_eq_b = !ab && !DesktopWordLess(words[b], words[a]);
        const bool b_eq_c = !bc && !DesktopWordLess(words[c], words[b]);
        const bool a_eq_c = !ac && !DesktopWordLess(words[c], words[a]);
        // The checks above would still allow a before b with c unrelated to both. Such an order is
        // only partial, and a sort could then leave a and b the wrong way round.
        QUORVEL_FUZZ_CHECK(!(a_eq_b && b_eq_c) || a_eq_c, "equivalence is not transitive");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool exact = input.ConsumeBool();
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> typed = quorvel::SplitSearchText(text);
  // Even an empty or all-blank text must give a word; together with the join below, that has to be
  // a single empty one.
  QUORVEL_FUZZ_CHECK(!typed.empty(), "no words at all");
  std::string joined;
  // Joining with one space means inner runs must survive the cut: if "a  b" gave only "a" and "b",
  // the join would be one space short.
  for (std::size_t i = 0; i < typed.size(); ++i) joined += (i ? " " : "") + typed[i];
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  QUORVEL_FUZZ_CHECK(joined == trimmed, "the words do not give back the text");

  // The word limit counts exactly the words the cut gives, without cutting.
  QUORVEL_FUZZ_CHECK(quorvel::CountSearchWords(text) == typed.size(), "words miscounted");
  const quorvel::platform::Status limit = quorvel::CheckSearchWordCount(text);
  // Compared both ways, so refusing a text at exactly the limit fails just as accepting one word
  // too many does.
  QUORVEL_FUZZ_CHECK(limit.ok() == (typed.size() <= quorvel::kMaxSearchWords), "limit misjudged");
  QUORVEL_FUZZ_CHECK(limit.ok() || limit.number() == quorvel::platform::kExpressionTooComplex,
                     "limit failure number");

  CheckOrder(typed);
  for (const quorvel::WordOrder order : {quorvel::WordOrder::kDesktop, quorvel::WordOrder::kTyped}) {
    // The leftover entry shows whether MaakSQLString replaces the list: if it appended instead,
    // the count below would be one too high.
    std::vector<std::string> words = {"left over"};
    const std::string criteria = quorvel::MaakSQLString(text, order, exact, &words);
    QUORVEL_FUZZ_CHECK(words.size() == typed.size(), "words lost or added");
    if (order == quorvel::WordOrder::kTyped) QUORVEL_FUZZ_CHECK(words == typed, "typed order changed");
    for (std::size_t i = 1; i < words.size(); ++i) {
      // Only a later word that sorts before its neighbour fails, so equal words may stand side by
      // side. Typed order is exempt, since it follows the text.
      QUORVEL_FUZZ_CHECK(!DesktopWordLess(words[i], words[i - 1]) || order == quorvel::WordOrder::kTyped,
                         "desktop order not sorted");
    }
    // Passes the returned words, not `typed`, because the pieces follow the order chosen for this
    // round.
    CheckCriteria(words, exact, criteria);
    const std::string query = quorvel::CrosstabQuery(criteria);
    QUORVEL_FUZZ_CHECK(query.find(criteria) != std::string::npos, "criteria not in the query");
  }
  return 0;
}
