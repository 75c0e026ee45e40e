#include "platform/pg/like_regex.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace quorvel::platform::pg {
namespace {

// Decodes one UTF-8 character at `at`; a byte that starts no valid
// character counts as one character of its own value.
std::size_t Decode(std::string_view text, std::size_t at, char32_t* c) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    *c = b;
    return 1;
  }
  char32_t value = length == 1 ? b : (b & (0x7f >> length));
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next >> 6) != 2) {
      *c = b;
      return 1;
    }
    value = (value << 6) | (next & 0x3f);
  }
  *c = value;
  return length;
}

// A character as the expression's escape for it: it means itself anywhere,
// inside a list too.
std::string Escape(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
  return buffer;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// One character outside a list.
void AppendCharacter(char32_t c, std::string* out) {
  if (c < 0x80 && IsAsciiLetter(static_cast<char>(c))) {
    const char lower = FoldCase(static_cast<char>(c));
    *out += '[';
    *out += lower;
    *out += UpperCase(lower);
    *out += ']';
  } else if (c < 0x80 && IsAsciiDigit(static_cast<char>(c))) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x80) {
    *out += Escape(c);
  } else {
    AppendUtf8(c, out);
  }
}

// A list's members (without its brackets and '!'): a '-' between two
// characters makes a range, at either end it is itself; a reversed range
// holds nothing; a letter is in the list when either of its cases is.
void AppendList(std::string_view members, bool negated, std::string* out) {
  std::vector<char32_t> chars;
  for (std::size_t k = 0; k < members.size();) {
    char32_t c = 0;
    k += Decode(members, k, &c);
    chars.push_back(c);
  }
  std::vector<std::pair<char32_t, char32_t>> ranges;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (k + 2 < chars.size() && chars[k + 1] == '-') {
      if (chars[k] <= chars[k + 2]) ranges.emplace_back(chars[k], chars[k + 2]);
      k += 2;
    } else {
      ranges.emplace_back(chars[k], chars[k]);
    }
  }
  const std::size_t given = ranges.size();
  for (char32_t lower = 'a'; lower <= 'z'; ++lower) {
    const char32_t upper = lower - ('a' - 'A');
    const bool in_list = std::any_of(ranges.begin(), ranges.begin() + given, [&](const auto& r) {
      return (r.first <= lower && lower <= r.second) || (r.first <= upper && upper <= r.second);
    });
    if (in_list) {
      ranges.emplace_back(lower, lower);
      ranges.emplace_back(upper, upper);
    }
  }
  if (ranges.empty()) {
    // No character is in the list: [!] is any one character, an empty list
    // none (the server's text never holds NUL).
    *out += negated ? "." : "\\U00000000";
    return;
  }
  *out += negated ? "[^" : "[";
  for (const auto& [low, high] : ranges) {
    *out += Escape(low);
    if (high != low) *out += '-' + Escape(high);
  }
  *out += ']';
}

}  // namespace

std::string LikeToRegex(std::string_view pattern) {
  std::string out = "^";
  for (std::size_t i = 0; i < pattern.size();) {
    char32_t c = 0;
    const std::size_t length = Decode(pattern, i, &c);
    if (c == '*') {
      out += ".*";
    } else if (c == '?') {
      out += '.';
    } else if (c == '#') {
      out += "[0-9]";
    } else if (c == '[' && pattern.find(']', i + 1) != std::string_view::npos) {
      const std::size_t close = pattern.find(']', i + 1);
      std::string_view list = pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      if (list.empty()) continue;  // [] is the empty text
      const bool negated = list.front() == '!';
      if (negated) list.remove_prefix(1);
      AppendList(list, negated, &out);
      continue;
    } else {
      AppendCharacter(c, &out);
    }
    i += length;
  }
  out += '$';
  return out;
}

}  // namespace quorvel::platform::pg
