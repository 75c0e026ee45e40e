/*
 * Cuts text into words and folds words into keys that ignore case and most accents.
 * CutUnicodeWords finds runs of letters; ASCII runs go straight to the callback, runs with a
 * script written without spaces go through the dictionary breaker, and the others go to EmitWord.
 * DocumentTextUtf8 turns a line in either of two encodings into UTF-8, and FoldWordKey makes the
 * key of a word. The word breaker and the converter are made on first use and kept per thread;
 * where one cannot be made, a simpler result takes its place.
 */
#include "platform/unicode_words.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace quorvel::platform {
namespace {

// In characters, as the index counts a word of the letters a to z in letters.
constexpr std::size_t kMinWordCharacters = 3;
constexpr std::size_t kMaxWordCharacters = 255;

// The ICU objects of one thread: none of them may be shared between threads
// while in use, and each costs far more to make than to use.
struct ThreadTools {
  std::unique_ptr<icu::BreakIterator> words;
  // Owned: closed by the destructor, which is why copying is deleted. Null until first needed, or
  // when opening it failed.
  UConverter* windows_1252 = nullptr;

  ThreadTools() = default;
  ThreadTools(const ThreadTools&) = delete;
  ThreadTools& operator=(const ThreadTools&) = delete;
  ~ThreadTools() {
    if (windows_1252 != nullptr) ucnv_close(windows_1252);
  }
};

ThreadTools& Tools() {
  thread_local ThreadTools tools;
  return tools;
}

// Null when ICU cannot make the breaker; nothing records that failure, so the next call tries
// again.
icu::BreakIterator* WordBreaker() {
  ThreadTools& tools = Tools();
  if (!tools.words) {
    UErrorCode error = U_ZERO_ERROR;
    tools.words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), error));
    if (U_FAILURE(error)) tools.words.reset();
  }
  return tools.words.get();
}

// The plain letters a to z that a Latin letter without a decomposition
// stands for, read from its Unicode name: "LATIN SMALL LETTER O WITH STROKE"
// (ø) gives "o", "LATIN SMALL LETTER AE" (æ) "ae", "LATIN SMALL LIGATURE OE"
// (œ) "oe". "" when the name names no such letters ("LATIN SMALL LETTER
// ETH" stays ð, "LATIN SMALL LETTER DOTLESS I" stays ı). Remembered per
// character: the names are looked up once.
const std::string& PlainLatinLetters(UChar32 c) {
  thread_local std::unordered_map<UChar32, std::string> known;
  // An empty answer is remembered too. The reference handed out stays good, since an unordered_map
  // does not move its elements when it grows.
  if (const auto found = known.find(c); found != known.end()) return found->second;
  std::string plain;
  char buffer[128];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &error);
  // A failed lookup, or a name too long for the buffer, leaves an empty name and so an empty
  // answer.
  std::string_view name(buffer, U_SUCCESS(error) && length > 0 ? static_cast<std::size_t>(length) : 0);
  bool latin = false;
  for (std::string_view prefix : {"LATIN SMALL LETTER ", "LATIN CAPITAL LETTER ",
                                  "LATIN SMALL LIGATURE ", "LATIN CAPITAL LIGATURE "}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      latin = true;
      break;
    }
  }
  if (latin) {
    // For "O WITH STROKE" the letters are "O" and the rest " WITH STROKE", which passes; "ETH" has
    // three letters and fails the limit of two.
    const std::size_t end = std::min(name.find(' '), name.size());
    const std::string_view letters = name.substr(0, end);
    const std::string_view rest = name.substr(end);
    bool plain_letters = !letters.empty() && letters.size() <= 2 &&
                         (rest.empty() || rest.substr(0, 6) == " WITH ");
    for (char letter : letters) plain_letters = plain_letters && letter >= 'A' && letter <= 'Z';
    if (plain_letters) {
      for (char letter : letters) plain.push_back(static_cast<char>(letter - 'A' + 'a'));
    }
  }
  return known.emplace(c, std::move(plain)).first->second;
}

UConverter* Windows1252() {
  ThreadTools& tools = Tools();
  if (tools.windows_1252 == nullptr) {
    UErrorCode error = U_ZERO_ERROR;
    tools.windows_1252 = ucnv_open("windows-1252", &error);
    if (U_FAILURE(error)) tools.windows_1252 = nullptr;
  }
  return tools.windows_1252;
}

bool IsLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool IsMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Scripts written without spaces between words.
bool NeedsDictionary(UChar32 c) {
  // uscript_hasScript also looks at script extensions, so a sign shared by hiragana and katakana,
  // such as the long vowel mark, counts for both.
  return uscript_hasScript(c, USCRIPT_HAN) || uscript_hasScript(c, USCRIPT_HIRAGANA) ||
         uscript_hasScript(c, USCRIPT_KATAKANA) || uscript_hasScript(c, USCRIPT_THAI) ||
         uscript_hasScript(c, USCRIPT_LAO) || uscript_hasScript(c, USCRIPT_KHMER) ||
         uscript_hasScript(c, USCRIPT_MYANMAR);
}

bool IsCjk(UChar32 c) {
  return uscript_hasScript(c, USCRIPT_HAN) || uscript_hasScript(c, USCRIPT_HIRAGANA) ||
         uscript_hasScript(c, USCRIPT_KATAKANA);
}

// A word of one or two Han or kana characters is a whole word of its own.
bool IsKeptShortWord(const icu::UnicodeString& word) {
  for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1)) {
    const UChar32 c = word.char32At(i);
    if (!IsCjk(c) && !IsMark(c)) return false;
  }
  return true;
}

// Composes the word before counting, so that an accent typed as a separate mark does not lengthen
// it: "été" written with two combining accents has 5 code points but counts as 3 and is kept. The
// view given to on_word points into *out, which the next word overwrites.
void EmitWord(const icu::UnicodeString& raw,
              const std::function<void(std::string_view word)>& on_word, std::string* out) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  icu::UnicodeString word = raw;
  if (U_SUCCESS(error) && !nfc->isNormalized(word, error)) {
    error = U_ZERO_ERROR;
    word = nfc->normalize(raw, error);
    if (U_FAILURE(error)) word = raw;
  }
  const int32_t characters = word.countChar32();
  // A word that is too long is dropped whole, not shortened.
  if (characters > static_cast<int32_t>(kMaxWordCharacters)) return;
  if (characters < static_cast<int32_t>(kMinWordCharacters) && !IsKeptShortWord(word)) {
    return;
  }
  out->clear();
  word.toUTF8String(*out);
  on_word(*out);
}

// Cuts the run of letters `run` with the dictionary word breaker.
void CutByDictionary(const icu::UnicodeString& run,
                     const std::function<void(std::string_view word)>& on_word,
                     std::string* out) {
  icu::BreakIterator* breaker = WordBreaker();
  if (breaker == nullptr) {
    EmitWord(run, on_word, out);
    return;
  }
  // This is the thread's one breaker, and it holds its place in `run` during the loop, so on_word
  // must not cut other text with it.
  breaker->setText(run);
  int32_t start = breaker->first();
  for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE;
       start = end, end = breaker->next()) {
    // Skips pieces that the breaker does not class as words.
    if (breaker->getRuleStatus() == UBRK_WORD_NONE) continue;
    EmitWord(icu::UnicodeString(run, start, end - start), on_word, out);
  }
}

// Whether the combining mark `mark` after the base letter `base` is an
// accent that the key leaves out.
bool IsFoldedAccent(UChar32 base, UChar32 mark) {
  if (u_charType(mark) != U_NON_SPACING_MARK) return false;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(base, &error);
  if (U_FAILURE(error)) return false;
  if (script == USCRIPT_LATIN || script == USCRIPT_GREEK) return true;
  if (script != USCRIPT_CYRILLIC) return false;
  // Stress marks go, and the diaeresis of ё; the breve of й and ў and the
  // diaeresis of ї make letters of their own.
  if (mark == 0x0300 || mark == 0x0301) return true;
  // FoldWordKey folds case first, so only the small letter U+0435 needs a test here.
  return mark == 0x0308 && base == 0x0435;
}

}  // namespace

// Gives a name that ParseLetterRule reads back as the same rule; the ASCII rule is the empty name.
std::string_view LetterRuleName(LetterRule rule) {
  return rule == LetterRule::kUnicode ? "unicode" : "";
}

// Ignores case and the spaces and tabs around the option, so " Unicode " is accepted and a blank
// option means the ASCII rule. On false, *rule is left as it was.
bool ParseLetterRule(std::string_view option, LetterRule* rule) {
  while (!option.empty() && (option.front() == ' ' || option.front() == '\t')) {
    option.remove_prefix(1);
  }
  while (!option.empty() && (option.back() == ' ' || option.back() == '\t')) {
    option.remove_suffix(1);
  }
  if (option.empty()) {
    *rule = LetterRule::kAsciiLetters;
    return true;
  }
  static constexpr std::string_view kUnicodeName = "unicode";
  if (option.size() != kUnicodeName.size()) return false;
  for (std::size_t i = 0; i < option.size(); ++i) {
    char c = option[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUnicodeName[i]) return false;
  }
  *rule = LetterRule::kUnicode;
  return true;
}

// An option that does not parse counts as a no, just like the ASCII rule.
bool IsUnicodeLettersOption(std::string_view option) {
  LetterRule rule = LetterRule::kAsciiLetters;
  return ParseLetterRule(option, &rule) && rule == LetterRule::kUnicode;
}

bool IsAsciiText(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The result points into `line` or into *buffer, so both must outlive it. A line is taken as
// Windows-1252 only when it is not valid UTF-8: in "caf\xE9" the last byte opens a sequence that
// never ends, so the line is converted and gives "café".
std::string_view DocumentTextUtf8(std::string_view line, std::string* buffer) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (IsAsciiText(line)) return line;
  if (IsValidUtf8(line)) {
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      line.remove_prefix(kByteOrderMark.size());
    }
    return line;
  }
  UConverter* converter = Windows1252();
  buffer->clear();
  if (converter == nullptr) {
    // Without the converter only the ASCII characters are sure.
    for (char c : line) buffer->push_back(static_cast<unsigned char>(c) < 0x80 ? c : ' ');
    return *buffer;
  }
  UErrorCode error = U_ZERO_ERROR;
  icu::UnicodeString text(line.data(), static_cast<int32_t>(line.size()), converter, error);
  if (U_FAILURE(error)) {
    // One space per doubtful byte, so the ASCII words on either side stay apart.
    for (char c : line) buffer->push_back(static_cast<unsigned char>(c) < 0x80 ? c : ' ');
    return *buffer;
  }
  text.toUTF8String(*buffer);
  return *buffer;
}

// Counts code points, not bytes: "été" in composed form has 5 bytes and gives 3. An ill-formed
// sequence that U8_NEXT steps over counts as one.
std::size_t CharacterCount(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::size_t count = 0;
  for (int32_t i = 0; i < length; ++count) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
  }
  return count;
}

void CutUnicodeWords(std::string_view text,
                     const std::function<void(std::string_view word)>& on_word) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  int32_t i = 0;
  while (i < length) {
    // Plain ASCII runs, the bulk of most pages, without ICU.
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // A run must begin with a letter, so a mark without a letter before it is passed over, as are
    // ill-formed bytes.
    if (c < 0 || !IsLetter(c)) continue;
    bool ascii = c < 0x80;
    bool dictionary = !ascii && NeedsDictionary(c);
    int32_t end = i;
    while (end < length) {
      // Reads ahead in `next`, so that `end` stays before the character that ends the run.
      int32_t next = end;
      U8_NEXT(bytes, next, length, c);
      if (c < 0 || !(IsLetter(c) || IsMark(c))) break;
      if (c >= 0x80) {
        ascii = false;
        // Once set this stays set: a single Han character sends the whole run, Latin letters
        // included, to the dictionary breaker.
        if (!dictionary) dictionary = NeedsDictionary(c);
      }
      end = next;
    }
    i = end;
    const std::string_view run = text.substr(static_cast<std::size_t>(start),
                                             static_cast<std::size_t>(end - start));
    if (ascii) {
      // In ASCII a byte is a character, so the size can be held against the character limits
      // directly.
      if (run.size() >= kMinWordCharacters && run.size() <= kMaxWordCharacters) {
        on_word(run);
      }
      continue;
    }
    const icu::UnicodeString unicode_run =
        icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
    if (dictionary) {
      CutByDictionary(unicode_run, on_word, &out);
    } else {
      EmitWord(unicode_run, on_word, &out);
    }
  }
}

// The order of steps matters: case is folded first, then letters are split from their marks so
// that accents can be dropped, and what is left is composed again. "Ångström" becomes "angstrom",
// while й is split into и and its breve, keeps the breve and is joined again.
void FoldWordKey(std::string_view word, std::string* key) {
  key->clear();
  if (IsAsciiText(word)) {
    key->reserve(word.size());
    for (char c : word) key->push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return;
  }
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  text.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
  const icu::Normalizer2* nfc = U_SUCCESS(error) ? icu::Normalizer2::getNFCInstance(error) : nullptr;
  // Without the normalizers the key is only case-folded, and accents stay in it.
  if (U_FAILURE(error) || nfd == nullptr || nfc == nullptr) {
    text.toUTF8String(*key);
    return;
  }
  const icu::UnicodeString decomposed = nfd->normalize(text, error);
  if (U_FAILURE(error)) {
    text.toUTF8String(*key);
    return;
  }
  icu::UnicodeString kept;
  UChar32 base = 0;
  bool other_latin_letter = false;  // c is a Latin letter beyond a to z
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (IsMark(c)) {
      // `base` is the last character that was not a mark, so several marks on one letter are each
      // judged against that letter. A mark before any base is kept.
      if (base != 0 && IsFoldedAccent(base, c)) continue;
    } else {
      base = c;
      if (c >= 0x80 && IsLetter(c)) {
        UErrorCode script_error = U_ZERO_ERROR;
        other_latin_letter = uscript_getScript(c, &script_error) == USCRIPT_LATIN;
      }
    }
    if (other_latin_letter) {
      // Cleared at once, or the next mark or ASCII letter would be looked up as well.
      other_latin_letter = false;
      if (const std::string& plain = PlainLatinLetters(c); !plain.empty()) {
        // `base` stays the original Latin letter, so marks after it are still dropped: ǿ splits
        // into ø and an acute, and gives just "o".
        kept.append(icu::UnicodeString::fromUTF8(plain));
        continue;
      }
    }
    kept.append(c);
  }
  error = U_ZERO_ERROR;
  icu::UnicodeString composed = nfc->normalize(kept, error);
  if (U_FAILURE(error)) composed = kept;
  composed.toUTF8String(*key);
}

std::string FoldWordKey(std::string_view word) {
  std::string key;
  FoldWordKey(word, &key);
  return key;
}

// Cuts after a whole code point, so the rest of a valid word is valid UTF-8 too: from "été" the
// first 2 bytes go.
std::string_view AfterFirstCharacter(std::string_view word) {
  if (word.empty()) return word;
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  return word.substr(static_cast<std::size_t>(i));
}

// Both sides are folded, so "CAFÉ au lait" contains "cafe". An empty part is found in any text.
bool ContainsFolded(std::string_view text, std::string_view part) {
  return FoldWordKey(text).find(FoldWordKey(part)) != std::string::npos;
}

}  // namespace quorvel::platform
