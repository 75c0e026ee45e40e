// Letters, digits, blanks and letter case in ASCII only: A to Z fold to a to
// z, and every other byte (digits, punctuation, bytes of 0x80 and up of any
// code page or of UTF-8) stays exactly as it is; no test here depends on the
// locale. This is how the database compares its word columns
// (COLLATE NOCASE), how registry and profile names compare, and what a letter
// of a word is; every such comparison in the programs goes through here, so
// "compares as the database does" holds by having one definition.
#ifndef QUORVEL_PLATFORM_ASCII_TEXT_H_
#define QUORVEL_PLATFORM_ASCII_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel::platform {

// A to Z only.
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// a to z only.
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

// a to z and A to Z; nothing else is a letter of a word.
constexpr bool IsAsciiLetter(char c) { return IsAsciiLower(c) || IsAsciiUpper(c); }

// 0 to 9 only.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (0 to 9, a to f, A to F), or -1 for any
// other byte.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes the trimming functions below take off: a blank and a tab; the
// blank alone; and every white-space byte of the C locale.
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kSpace = " ";
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without the bytes of `set` at its start.
constexpr std::string_view TrimStart(std::string_view text, std::string_view set = kBlanks) {
  const std::size_t first = text.find_first_not_of(set);
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

// `text` without the bytes of `set` at its end.
constexpr std::string_view TrimEnd(std::string_view text, std::string_view set = kBlanks) {
  const std::size_t last = text.find_last_not_of(set);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

// `text` without the bytes of `set` at its start and at its end.
constexpr std::string_view Trim(std::string_view text, std::string_view set = kBlanks) {
  return TrimEnd(TrimStart(text, set), set);
}

// A to Z become a to z; every other byte is returned unchanged.
constexpr char FoldCase(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// a to z become A to Z; every other byte is returned unchanged.
constexpr char UpperCase(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same for a decoded character: only U+0041 to U+005A and U+0061 to
// U+007A change.
constexpr char32_t FoldCase(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
constexpr char32_t UpperCase(char32_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Stores `text` folded to lower case in *folded, reusing its buffer. Eight
// bytes at a time: a search folds every word's form, and the
// programs are not always built with loops turned into vector code.
inline void FoldCaseInto(std::string_view text, std::string* folded) {
  folded->assign(text);
  char* c = folded->data();
  const std::size_t size = folded->size();
  std::size_t i = 0;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, c + i, 8);
    // Per byte, the high bit of: at least 'A', above 'Z', and below 0x80;
    // no sum carries into the next byte as the high bits are cleared first.
    const std::uint64_t low = x & kLow7;
    const std::uint64_t from_a = low + (0x80 - 'A') * kEach;
    const std::uint64_t past_z = low + (0x80 - 'Z' - 1) * kEach;
    const std::uint64_t upper = from_a & ~past_z & ~x & kHigh;
    x |= upper >> 2;  // 0x80 >> 2 is 'a' - 'A'
    std::memcpy(c + i, &x, 8);
  }
  for (; i < size; ++i) c[i] = FoldCase(c[i]);
}

// `text` with A to Z folded to a to z.
inline std::string FoldCase(std::string_view text) {
  std::string folded;
  FoldCaseInto(text, &folded);
  return folded;
}

// `text` with a to z turned into A to Z.
inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

// -1, 0 or 1 as `a` sorts before, with or after `b` when letters are folded
// and the bytes then compare as unsigned numbers, a prefix first: the order
// of COLLATE NOCASE.
constexpr int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldCase(a[i]));
    const auto y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// True when `a` sorts before `b` in the order of CompareNoCase.
constexpr bool LessNoCase(std::string_view a, std::string_view b) {
  return CompareNoCase(a, b) < 0;
}

// True when `a` and `b` differ at most in the case of A to Z.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, case of A to Z aside.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_ASCII_TEXT_H_
