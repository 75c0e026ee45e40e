// The words of a run by its letters rule: the one place where the run, its
// readers, the link check and the writer ask which words a line holds and
// when two words are the same.
//
// Under LetterRule::kAsciiLetters these are line_rules.h's CutWords and
// ascii_text.h's FoldCaseInto, as they always were; under kUnicode a line is
// read as UTF-8 (else as Windows-1252) and cut and compared by
// platform/unicode_words.h.
#ifndef QUORVEL_INDEXER_CORE_RUN_WORDS_H_
#define QUORVEL_INDEXER_CORE_RUN_WORDS_H_

#include <string>
#include <string_view>

#include "indexer/core/line_rules.h"
#include "platform/ascii_text.h"
#include "platform/index/index_store.h"
#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel {

class ClassRegistry;

// Calls on_word(std::string_view) for each word of `line` by `rule`: every
// run CutWords gives under kAsciiLetters (callers pass over the short ones
// as always), only the words the index stores under kUnicode. *buffer holds
// the line's text when it had to be converted.
template <typename OnWord>
void CutLineWords(platform::LetterRule rule, std::string_view line, std::string* buffer,
                  OnWord&& on_word) {
  if (rule == platform::LetterRule::kAsciiLetters) {
    CutWords(line, on_word);
    return;
  }
  platform::CutUnicodeWords(platform::DocumentTextUtf8(line, buffer), on_word);
}

// Stores in *key what `word` is compared by under `rule`.
inline void FoldRunWord(platform::LetterRule rule, std::string_view word, std::string* key) {
  if (rule == platform::LetterRule::kAsciiLetters) {
    platform::FoldCaseInto(word, key);
  } else {
    platform::FoldWordKey(word, key);
  }
}

// The letters option: "" (the letters a to z) or "unicode". Read on its own
// where it is needed, never written back, so that an options key without it
// stays as it was.
std::string ReadLettersOption(ClassRegistry& registry);

// Settles which rule a run writes `database` by, before it writes: the rule
// of the `letters` option (*rule). An index made by another rule is
// refused (kLettersRuleMismatch, saying both and that `table` rebuilds),
// unless `table` is -1: then, inside the replacement that empties it, the
// index is marked with the new rule. An index without any row takes the
// option's rule. An option of no known rule is refused too.
platform::Status SettleLetterRule(platform::IndexStore& database, const std::string& letters,
                                  std::int16_t table, platform::LetterRule* rule);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_RUN_WORDS_H_
