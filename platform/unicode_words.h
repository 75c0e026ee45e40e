// The words of a text under the letters option "unicode": how a document's
// bytes become text, which characters make a word, and the key by which two
// words are the same. Built on ICU; no ICU type crosses this header.
//
// Under the rule of the letters a to z (the option "" or absent) none of
// this is used: line_rules.h and ascii_text.h cut and compare words then.
//
// Every function may be called from any thread; each thread keeps its own
// ICU objects.
#ifndef QUORVEL_PLATFORM_UNICODE_WORDS_H_
#define QUORVEL_PLATFORM_UNICODE_WORDS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Which characters make words, in a run and in the index it makes.
enum class LetterRule {
  kAsciiLetters,  // runs of a to z, compared without regard to A-Z case
  kUnicode,       // the rules below
};

// The name of the rule in the letters option and in the index: "" and
// "unicode".
std::string_view LetterRuleName(LetterRule rule);

// Reads the letters option: "" gives kAsciiLetters, "unicode" (without
// regard to case, blanks around it ignored) kUnicode. Any other text is no
// rule: returns false and leaves *rule alone.
bool ParseLetterRule(std::string_view option, LetterRule* rule);

// True when the letters option `option` names kUnicode.
bool IsUnicodeLettersOption(std::string_view option);

// True when every byte of `text` is below 0x80.
bool IsAsciiText(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text of one line of a document as UTF-8: `line` itself when it is
// valid UTF-8, else its bytes read as Windows-1252 (the bytes that code page
// leaves undefined become U+FFFD). A byte-order mark at its start is
// dropped. The view points into `line` or into *buffer.
std::string_view DocumentTextUtf8(std::string_view line, std::string* buffer);

// The number of characters (code points) of UTF-8 `text`; a byte that does
// not belong to a well-formed character counts as one.
std::size_t CharacterCount(std::string_view text);

// Calls on_word(std::string_view) for every word of UTF-8 `text` that the
// index stores, from left to right, in NFC:
// - a word is a maximal run of letters (general category L) with the
//   combining marks (M) that follow them; every other character separates
//   words, the apostrophe and the hyphen among them;
// - a run holding characters of a script written without spaces (Chinese,
//   Japanese, Thai, Lao, Khmer, Myanmar) is cut further by ICU's dictionary
//   word breaker;
// - a word of fewer than three characters is passed over, except a word of
//   Han, Hiragana or Katakana characters; so is one of more than 255.
// The view is valid during the call only.
void CutUnicodeWords(std::string_view text,
                     const std::function<void(std::string_view word)>& on_word);

// Stores in *key the comparison key of UTF-8 `word`: its full case folding
// (ß -> ss, ligatures such as ﬁ -> fi), without the accents of Latin, Greek
// and Cyrillic letters (é -> e, ά -> α, ё -> е; й stays), Latin letters
// without a decomposition as the plain letters their Unicode names give
// (ø -> o, æ -> ae, œ -> oe, ł -> l), in NFC. The marks of other scripts stay. Two words are the same word when
// their keys are equal. A word of ASCII characters only gets its A to Z in
// lower case, nothing else.
void FoldWordKey(std::string_view word, std::string* key);
std::string FoldWordKey(std::string_view word);

// The text after the first character of UTF-8 `word` ("" for "").
std::string_view AfterFirstCharacter(std::string_view word);

// True when folded UTF-8 `text` contains folded `part`, both under the
// unicode rule: FoldWordKey(text) holds FoldWordKey(part).
bool ContainsFolded(std::string_view text, std::string_view part);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_UNICODE_WORDS_H_
