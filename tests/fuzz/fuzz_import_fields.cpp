// A word file as the word-list window imports it: the field reader over any
// bytes, the fields cut into words, the words sorted in list order and
// reduced to the ignore candidates. Nothing may crash or loop; a field holds
// no line end; the reader makes progress on every field; words are letters
// only and candidates pass the word check, once each whatever their case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/core/word_lists.h"
#include "tests/fuzz/fuzz_support.h"

namespace quorvel {
// word_lists.cpp reads the window's settings through the program's option
// conversion, which lives with the Qt program; the import never calls it.
std::int16_t OptionToInt16(const std::string&) { std::abort(); }
}  // namespace quorvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::istringstream in(content);
  quorvel::ImportFieldReader fields(in);
  std::string field;
  std::vector<std::string> words;
  std::size_t count = 0;
  while (fields.Next(&field)) {
    ++count;
    // Each field but an empty last one takes at least one byte.
    QUORVEL_FUZZ_CHECK(count <= size + 1, "fields without progress");
    QUORVEL_FUZZ_CHECK(field.find_first_of("\r\n") == std::string::npos, "field holds a line end");
    for (std::string& word : quorvel::SplitLine(field)) {
      QUORVEL_FUZZ_CHECK(!word.empty() && quorvel::LettersOnly(word) == word, "word not letters");
      words.push_back(std::move(word));
    }
  }
  QUORVEL_FUZZ_CHECK(!fields.failed(), "a string stream failed");

  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return quorvel::ListOrderLess(a, b);
  });
  for (std::size_t i = 1; i < words.size(); ++i) {
    QUORVEL_FUZZ_CHECK(!quorvel::ListOrderLess(words[i], words[i - 1]), "list not sorted");
  }
  const std::vector<std::string> candidates = quorvel::IgnoreCandidates(words);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    QUORVEL_FUZZ_CHECK(quorvel::CheckWord(candidates[i]) == candidates[i], "candidate fails the check");
    QUORVEL_FUZZ_CHECK(i == 0 || quorvel::platform::FoldCase(candidates[i]) !=
                                     quorvel::platform::FoldCase(candidates[i - 1]),
                       "candidate twice");
  }
  return 0;
}
