/*
 * Decides a match by trying the choices a pattern leaves open, without compiling it into tables.
 * Read turns the pattern into a list of elements, MatchFrom walks that list and the text together,
 * and Takes answers for one element and one character. Both pattern and text go through Decode, so
 * a stray byte in one can equal the same byte in the other. Answers are remembered per element and
 * byte offset, so no pair is worked out twice.
 */
#include "platform/testing/reference_like_pattern.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ascii_text.h"

namespace quorvel::testing {
namespace {

using platform::FoldCase;
using platform::UpperCase;

// A byte that does not start a valid UTF-8 sequence: a value above the
// Unicode range, equal only to the same stray byte.
constexpr char32_t kStrayByteBase = 0x110000;

// Needs i < s.size() and returns the bytes used, at least 1, so that callers' loops move on even
// over bad input.
std::size_t Decode(std::string_view s, std::size_t i, char32_t* c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  }
  if (length == 0 || i + length > s.size()) {
    *c = kStrayByteBase + lead;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      *c = kStrayByteBase + lead;
      return 1;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 gives value 0, below the
  // minimum 0x80, so C0 is a stray byte and 80 is decoded next as another.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *c = kStrayByteBase + lead;
    return 1;
  }
  *c = value;
  return length;
}

struct Range {
  char32_t low;
  char32_t high;
};

struct Element {
  enum Kind { kStar, kAnyOne, kDigit, kLiteral, kSet };
  explicit Element(Kind k) : kind(k) {}
  Kind kind;
  char32_t literal = 0;  // kLiteral, folded
  bool negated = false;  // kSet
  std::vector<Range> ranges;
};

std::vector<Element> Read(std::string_view pattern) {
  std::vector<Element> elements;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char32_t c = 0;
    const std::size_t length = Decode(pattern, i, &c);
    if (c == '*' || c == '?' || c == '#') {
      elements.emplace_back(c == '*' ? Element::kStar : c == '?' ? Element::kAnyOne : Element::kDigit);
      i += length;
      continue;
    }
    if (c == '[') {
      // Without a closing bracket the [ falls through and becomes a literal. A byte search is
      // enough, since ] never occurs inside a multi-byte sequence.
      const std::size_t close = pattern.find(']', i + 1);
      if (close != std::string_view::npos) {
        std::string_view list = pattern.substr(i + 1, close - i - 1);
        i = close + 1;
        if (list.empty()) continue;  // [] is the empty text
        Element set(Element::kSet);
        // For [!] the list is empty once the mark is gone, and a negated set without ranges takes
        // any one character.
        if (list.front() == '!') {
          set.negated = true;
          list.remove_prefix(1);
        }
        std::vector<char32_t> chars;
        for (std::size_t k = 0; k < list.size();) {
          char32_t item = 0;
          k += Decode(list, k, &item);
          chars.push_back(item);
        }
        // A hyphen makes a range only between two characters: [a-c-e] gives a to c, then a plain
        // hyphen, then e.
        for (std::size_t k = 0; k < chars.size(); ++k) {
          if (k + 2 < chars.size() && chars[k + 1] == '-') {
            set.ranges.push_back({chars[k], chars[k + 2]});
            k += 2;
          } else {
            set.ranges.push_back({chars[k], chars[k]});
          }
        }
        elements.push_back(set);
        continue;
      }
    }
    Element literal(Element::kLiteral);
    literal.literal = FoldCase(c);
    elements.push_back(literal);
    i += length;
  }
  return elements;
}

bool Takes(const Element& e, char32_t c) {
  switch (e.kind) {
    case Element::kStar:
      return false;
    case Element::kAnyOne:
      return true;
    case Element::kDigit:
      return c >= '0' && c <= '9';
    case Element::kLiteral:
      return FoldCase(c) == e.literal;
    case Element::kSet: {
      bool in_list = false;
      for (const Range& range : e.ranges) {
        // Range ends are kept as written, so ignoring case means trying the character in its
        // different cases.
        for (const char32_t x : {c, FoldCase(c), UpperCase(c)}) {
          in_list = in_list || (x >= range.low && x <= range.high);
        }
      }
      return in_list != e.negated;
    }
  }
  return false;
}

// memo: 0 unknown, 1 no, 2 yes; positions are byte offsets into `text`.
bool MatchFrom(const std::vector<Element>& p, std::size_t pi, std::string_view text,
               std::size_t ti, std::vector<std::uint8_t>* memo) {
  std::uint8_t& known = (*memo)[pi * (text.size() + 1) + ti];
  if (known != 0) return known == 2;
  bool result = false;
  if (pi == p.size()) {
    result = ti == text.size();
  } else if (p[pi].kind == Element::kStar) {
    // The star first stands for nothing, then takes one character and stays in place: for *b on ab
    // it takes a, and b then matches.
    result = MatchFrom(p, pi + 1, text, ti, memo);
    if (!result && ti < text.size()) {
      char32_t c = 0;
      result = MatchFrom(p, pi, text, ti + Decode(text, ti, &c), memo);
    }
  } else if (ti < text.size()) {
    char32_t c = 0;
    const std::size_t length = Decode(text, ti, &c);
    result = Takes(p[pi], c) && MatchFrom(p, pi + 1, text, ti + length, memo);
  }
  known = result ? 2 : 1;
  return result;
}

}  // namespace

bool ReferenceLikeMatches(std::string_view text, std::string_view pattern) {
  const std::vector<Element> elements = Read(pattern);
  // One extra row and column, because both the end of the pattern and the end of the text are
  // positions too.
  std::vector<std::uint8_t> memo((elements.size() + 1) * (text.size() + 1), 0);
  return MatchFrom(elements, 0, text, 0, &memo);
}

}  // namespace quorvel::testing
