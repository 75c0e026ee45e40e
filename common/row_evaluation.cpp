#include "common/row_evaluation.h"

#include <algorithm>
#include <cassert>

namespace quorvel {
namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view Probe(std::string_view word) {
  assert(!word.empty());
  return word.substr(1);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t start = 0; start + part.size() <= text.size(); ++start) {
    size_t k = 0;
    while (k < part.size() && FoldCase(text[start + k]) == FoldCase(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

platform::Status RowQualifies(const std::vector<std::string>& SearchWords,
                              const std::vector<std::string>& row_values, SearchState* state,
                              bool* qualifies) {
  for (const std::string& word : SearchWords) {
    if (word.empty()) {
      return platform::Status::Failure(
          kInvalidArgument,
          "Invalid procedure call or argument: an empty search word cannot be tested "
          "(two spaces in a row, or nothing to search for)");
    }
  }

  state->WordFound.assign(SearchWords.size(), false);
  for (size_t w = 0; w < SearchWords.size(); ++w) {
    const std::string& word = SearchWords[w];
    const std::string_view probe = Probe(word);
    const bool hit = std::any_of(row_values.begin(), row_values.end(),
                                 [probe](const std::string& value) {
                                   return ContainsIgnoringCase(value, probe);
                                 });
    if (!hit) continue;
    switch (word.front()) {
      case '+':
        state->WordFound[w] = true;
        state->AndMode = true;
        break;
      case '-':
        state->WordFound[w] = false;
        state->AndMode = true;
        break;
      default:
        state->WordFound[w] = true;
        state->AndMode = false;
        break;
    }
  }
  *qualifies = !state->AndMode || std::all_of(state->WordFound.begin(), state->WordFound.end(),
                                              [](bool found) { return found; });
  return platform::Status();
}

}  // namespace quorvel
