// The LIKE pattern language on any text and pattern. Every answer is compared
// with the rules read directly, lists tried member by member
// (platform/testing/reference_like_pattern.h), and for ASCII text and pattern
// also with the plain recursive reading below (slow but obviously right); for
// all inputs, a text matches its own
// escaped form and "*", letter case of the text never counts, and the
// matcher stays polynomial (run with -timeout so a blow-up is a finding).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/ascii_text.h"
#include "platform/like_pattern.h"
#include "platform/testing/reference_like_pattern.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::LikeMatches;
using quorvel::platform::LikePattern;

using quorvel::platform::FoldCase;
using quorvel::platform::UpperCase;

// The cast matters where plain char is signed: a byte of 0x80 or more would otherwise be negative
// and pass as ASCII.
bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One element of an ASCII pattern, read straight from the rules.
struct Element {
  enum Kind { kStar, kOne, kDigit, kChar, kSet, kNothing };
  explicit Element(Kind k) : kind(k) {}
  Kind kind;
  char c = 0;
  bool negated = false;
  std::string set;  // pairs low, high
};

// A "[" with no "]" after it falls through to the end of the loop and becomes a literal character.
std::vector<Element> Read(std::string_view p) {
  std::vector<Element> elements;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '*') { elements.emplace_back(Element::kStar); continue; }
    if (c == '?') { elements.emplace_back(Element::kOne); continue; }
    if (c == '#') { elements.emplace_back(Element::kDigit); continue; }
    if (c == '[') {
      // The first "]" closes the list, even directly after the "[". So "[]]" reads as an empty
      // list followed by a literal "]".
      const std::size_t close = p.find(']', i + 1);
      if (close != std::string_view::npos) {
        std::string_view list = p.substr(i + 1, close - i - 1);
        i = close;
        if (list.empty()) { elements.emplace_back(Element::kNothing); continue; }
        Element set(Element::kSet);
        // Only a leading "!" negates. "[!]" leaves a negated set with no pairs, which takes any
        // one character.
        if (list.front() == '!') { set.negated = true; list.remove_prefix(1); }
        for (std::size_t k = 0; k < list.size(); ++k) {
          // A "-" makes a range only with a member on both sides. "a-c" gives the pair a, c; in
          // "a-" the test 0 + 2 < 2 fails, so "a" and "-" are each stored as a pair of equal ends.
          if (k + 2 < list.size() && list[k + 1] == '-') {
            set.set += list[k];
            set.set += list[k + 2];
            k += 2;
          } else {
            set.set += list[k];
            set.set += list[k];
          }
        }
        elements.push_back(set);
        continue;
      }
    }
    Element literal(Element::kChar);
    literal.c = c;
    elements.push_back(literal);
  }
  return elements;
}

bool ElementTakes(const Element& e, char c) {
  switch (e.kind) {
    case Element::kOne: return true;
    case Element::kDigit: return c >= '0' && c <= '9';
    case Element::kChar: return FoldCase(e.c) == FoldCase(c);
    case Element::kSet: {
      bool in = false;
      for (std::size_t k = 0; k + 1 < e.set.size(); k += 2) {
        // The pairs keep the case they were written in, so the character is tried in both cases:
        // "b" falls within "[A-C]" through its upper form. A pair whose low end is above its high
        // end takes nothing.
        for (const char x : {c, FoldCase(c), UpperCase(c)}) {
          in = in || (x >= e.set[k] && x <= e.set[k + 1]);
        }
      }
      // Negation comes after all pairs and case forms are tried, so "[!a]" refuses "A" as well.
      return in != e.negated;
    }
    default: return false;
  }
}

// memo: 0 unknown, 1 no, 2 yes.
bool Reference(const std::vector<Element>& p, std::size_t pi, std::string_view t, std::size_t ti,
               std::vector<std::uint8_t>* memo) {
  // One row per pattern position, each t.size() + 1 wide: with a text of 3, pi 2 and ti 1 use slot
  // 9. The reference stays good through the recursion because the vector is never resized there.
  std::uint8_t& known = (*memo)[pi * (t.size() + 1) + ti];
  if (known != 0) return known == 2;
  bool result;
  if (pi == p.size()) {
    result = ti == t.size();
  } else if (p[pi].kind == Element::kNothing) {
    result = Reference(p, pi + 1, t, ti, memo);
  } else if (p[pi].kind == Element::kStar) {
    // The star either ends here or takes one character and stays. Each call moves pi or ti
    // forward, so the recursion ends.
    result = Reference(p, pi + 1, t, ti, memo) ||
             (ti < t.size() && Reference(p, pi, t, ti + 1, memo));
  } else {
    result = ti < t.size() && ElementTakes(p[pi], t[ti]) && Reference(p, pi + 1, t, ti + 1, memo);
  }
  known = result ? 2 : 1;
  return result;
}

// Each special character becomes a list of one, so "a*b" gives "a[*]b". A "]" needs no brackets,
// since it is special only after an open "[".
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '?' || c == '#' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(256);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const LikePattern compiled(pattern);
  const bool matches = compiled.Matches(text);
  QUORVEL_FUZZ_CHECK(matches == LikeMatches(text, pattern), "compiled pattern answers otherwise");
  // The same object is asked twice, so a match that left state behind would show.
  QUORVEL_FUZZ_CHECK(compiled.Matches(text) == matches, "second answer differs");

  std::string flipped = text;
  for (char& c : flipped) c = (c >= 'a' && c <= 'z') ? UpperCase(c) : FoldCase(c);
  QUORVEL_FUZZ_CHECK(compiled.Matches(flipped) == matches, "letter case of the text counted");

  QUORVEL_FUZZ_CHECK(LikeMatches(text, "*"), "* refused a text");
  QUORVEL_FUZZ_CHECK(LikeMatches(text, Escaped(text)), "text does not match itself escaped");
  QUORVEL_FUZZ_CHECK(LikeMatches(text, "*" + Escaped(text) + "*"), "text not within itself");

  if (text.size() <= 1024) {
    QUORVEL_FUZZ_CHECK(quorvel::testing::ReferenceLikeMatches(text, pattern) == matches,
                       "compiled matcher and the rules differ");
  }

  // Read and ElementTakes work byte by byte, which equals character by character only when both
  // strings are ASCII.
  if (IsAscii(pattern) && IsAscii(text) && text.size() <= 512) {
    const std::vector<Element> elements = Read(pattern);
    // The extra row and column stand for the end of the pattern and of the text, which Reference
    // also looks up.
    std::vector<std::uint8_t> memo((elements.size() + 1) * (text.size() + 1), 0);
    QUORVEL_FUZZ_CHECK(Reference(elements, 0, text, 0, &memo) == matches,
                       "answer differs from the rules");
  }
  return 0;
}
