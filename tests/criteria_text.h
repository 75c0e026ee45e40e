// Test-only reading of a criteria text piece by piece, for the checks that a
// search text can only ever fill the literals of the fixed pieces.
#ifndef QUORVEL_TESTS_CRITERIA_TEXT_H_
#define QUORVEL_TESTS_CRITERIA_TEXT_H_

#include <string>
#include <string_view>

namespace quorvel::testing {

// Removes `expected` from the front of *text; false (and *text as it was)
// when *text does not start with it.
inline bool Take(std::string_view* text, std::string_view expected) {
  if (text->substr(0, expected.size()) != expected) return false;
  text->remove_prefix(expected.size());
  return true;
}

// Reads a '...' literal whose apostrophes are doubled from the front of
// *text into *value; false when the text does not start with a whole one.
inline bool TakeLiteral(std::string_view* text, std::string* value) {
  if (!Take(text, "'")) return false;
  value->clear();
  while (!text->empty()) {
    const char c = text->front();
    text->remove_prefix(1);
    if (c != '\'') {
      *value += c;
      continue;
    }
    if (text->empty() || text->front() != '\'') return true;  // the closing quote
    text->remove_prefix(1);
    *value += '\'';
  }
  return false;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_CRITERIA_TEXT_H_
