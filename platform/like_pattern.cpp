#include "platform/like_pattern.h"

#include <algorithm>
#include <cstddef>

#include "platform/ascii_text.h"

namespace quorvel::platform {
namespace {

// A byte that does not start a valid UTF-8 sequence decodes to a value above
// the Unicode range, so it only ever equals the same stray byte.
constexpr char32_t kStrayByteBase = 0x110000;
// Lists judge the characters below this by a table.
constexpr char32_t kTableSize = 256;

// Decodes the character at s[i] (i < s.size()) into *c; returns its length
// in bytes (at least 1).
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
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *c = kStrayByteBase + lead;
    return 1;
  }
  *c = value;
  return length;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// True when text[at, at + literal.size()) equals `literal` (already folded)
// without regard to A-Z case.
bool EqualsFoldedAt(std::string_view text, std::size_t at, std::string_view literal) {
  for (std::size_t k = 0; k < literal.size(); ++k) {
    if (FoldCase(text[at + k]) != literal[k]) return false;
  }
  return true;
}

}  // namespace

bool LikePattern::CompilePlain(std::string_view pattern) {
  std::size_t first = 0;
  while (first < pattern.size() && pattern[first] == '*') ++first;
  std::size_t last = pattern.size();
  while (last > first && pattern[last - 1] == '*') --last;
  const std::string_view middle = pattern.substr(first, last - first);
  for (std::size_t i = 0; i < middle.size();) {
    const char b = middle[i];
    if (b == '*' || b == '?' || b == '#' || b == '[') return false;
    char32_t c = 0;
    i += Decode(middle, i, &c);
    if (c >= kStrayByteBase) return false;
  }
  literal_.reserve(middle.size());
  for (const char b : middle) literal_ += FoldCase(b);
  const bool leading_star = first > 0;
  const bool trailing_star = last < pattern.size();
  shape_ = leading_star ? (trailing_star ? Shape::kContains : Shape::kSuffix)
                        : (trailing_star ? Shape::kPrefix : Shape::kExact);
  return true;
}

LikePattern::LikePattern(std::string_view pattern) {
  // Plain patterns (the searches' '*term*') are kept as their text alone:
  // a token per character would take many times the pattern's size.
  if (CompilePlain(pattern)) return;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char32_t c = 0;
    const std::size_t length = Decode(pattern, i, &c);
    if (c == '*') {
      // A run of stars is one star; keeping one keeps the matcher simple.
      if (tokens_.empty() || tokens_.back().kind != Kind::kStar) tokens_.push_back({Kind::kStar});
      i += length;
      continue;
    }
    if (c == '?') {
      tokens_.push_back({Kind::kAnyOne});
      i += length;
      continue;
    }
    if (c == '#') {
      tokens_.push_back({Kind::kDigit});
      i += length;
      continue;
    }
    if (c == '[') {
      const std::size_t close = pattern.find(']', i + 1);
      if (close != std::string_view::npos) {
        std::string_view list = pattern.substr(i + 1, close - i - 1);
        i = close + 1;
        if (list.empty()) continue;  // [] is the empty text
        const bool negated = list.front() == '!';
        if (negated) list.remove_prefix(1);
        Token token{Kind::kSet};
        token.set = CompileSet(list, negated);
        tokens_.push_back(token);
        continue;
      }
      // No closing bracket: the '[' is an ordinary character.
    }
    Token token{Kind::kLiteral};
    token.literal = FoldCase(c);
    tokens_.push_back(token);
    i += length;
  }
  for (const Token& token : tokens_) consumed_ += token.kind == Kind::kStar ? 0 : 1;

  // A byte search gives the same verdict as matching character by character
  // only when the plain characters are valid UTF-8: a character of the
  // pattern then starts with a byte that never stands inside a character of
  // the text.
  const bool leading_star = !tokens_.empty() && tokens_.front().kind == Kind::kStar;
  const bool trailing_star =
      tokens_.size() > (leading_star ? 1u : 0u) && tokens_.back().kind == Kind::kStar;
  const std::size_t first = leading_star ? 1 : 0;
  const std::size_t last = tokens_.size() - (trailing_star ? 1 : 0);
  for (std::size_t k = first; k < last; ++k) {
    if (tokens_[k].kind != Kind::kLiteral || tokens_[k].literal >= kStrayByteBase) {
      literal_.clear();
      return;
    }
    AppendUtf8(tokens_[k].literal, &literal_);
  }
  shape_ = leading_star ? (trailing_star ? Shape::kContains : Shape::kSuffix)
                        : (trailing_star ? Shape::kPrefix : Shape::kExact);
}

std::uint32_t LikePattern::CompileSet(std::string_view members, bool negated) {
  CharSet set;
  set.negated = negated;
  set.first_range = static_cast<std::uint32_t>(ranges_.size());
  std::vector<char32_t> chars;
  for (std::size_t k = 0; k < members.size();) {
    char32_t item = 0;
    k += Decode(members, k, &item);
    chars.push_back(item);
  }
  std::vector<Range> high;  // the parts of the ranges above kTableSize - 1
  const auto add = [&](char32_t low, char32_t top) {
    if (low > top) return;  // a reversed range holds nothing
    if (low < kTableSize) {
      const char32_t last = std::min<char32_t>(top, kTableSize - 1);
      for (char32_t x = low; x <= last;) {
        // Whole words of the table at once where the range covers them.
        const char32_t word_end = (x | 63) < last ? (x | 63) : last;
        const unsigned width = static_cast<unsigned>(word_end - x + 1);
        const std::uint64_t bits = width == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1);
        set.low[x >> 6] |= bits << (x & 63);
        x = word_end + 1;
      }
    }
    if (top >= kTableSize) high.push_back({std::max<char32_t>(low, kTableSize), top});
  };
  for (std::size_t k = 0; k < chars.size(); ++k) {
    // A '-' between two characters makes a range; at either end it is itself.
    if (k + 2 < chars.size() && chars[k + 1] == '-') {
      add(chars[k], chars[k + 2]);
      k += 2;
    } else {
      add(chars[k], chars[k]);
    }
  }
  // A letter is in the list when either of its cases is: a to z and A to Z
  // are the only characters whose case folds.
  for (char32_t x = 'a'; x <= 'z'; ++x) {
    const char32_t upper = UpperCase(x);
    const bool in_list = ((set.low[x >> 6] >> (x & 63)) & 1) | ((set.low[upper >> 6] >> (upper & 63)) & 1);
    if (in_list) {
      set.low[x >> 6] |= std::uint64_t{1} << (x & 63);
      set.low[upper >> 6] |= std::uint64_t{1} << (upper & 63);
    }
  }
  std::sort(high.begin(), high.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
  for (const Range& range : high) {
    if (ranges_.size() > set.first_range && range.low <= ranges_.back().high + 1) {
      ranges_.back().high = std::max(ranges_.back().high, range.high);
    } else {
      ranges_.push_back(range);
    }
  }
  set.range_count = static_cast<std::uint32_t>(ranges_.size()) - set.first_range;
  sets_.push_back(set);
  return static_cast<std::uint32_t>(sets_.size() - 1);
}

bool LikePattern::InSet(const CharSet& set, char32_t c) const {
  bool in_list = false;
  if (c < kTableSize) {
    in_list = ((set.low[c >> 6] >> (c & 63)) & 1) != 0;
  } else {
    const Range* first = ranges_.data() + set.first_range;
    const Range* last = first + set.range_count;
    // The first range that does not end below c.
    const Range* range = std::partition_point(first, last, [c](const Range& r) { return r.high < c; });
    in_list = range != last && range->low <= c;
  }
  return in_list != set.negated;
}

bool LikePattern::TokenMatches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::kStar:
      return false;
    case Kind::kAnyOne:
      return true;
    case Kind::kDigit:
      return c >= '0' && c <= '9';
    case Kind::kLiteral:
      return FoldCase(c) == token.literal;
    case Kind::kSet:
      return InSet(sets_[token.set], c);
  }
  return false;
}

bool LikePattern::Matches(std::string_view text) const {
  const std::size_t n = literal_.size();
  switch (shape_) {
    case Shape::kGeneral:
      return MatchesGeneral(text);
    case Shape::kExact:
      return text.size() == n && EqualsFoldedAt(text, 0, literal_);
    case Shape::kPrefix:
      return text.size() >= n && EqualsFoldedAt(text, 0, literal_);
    case Shape::kSuffix:
      return text.size() >= n && EqualsFoldedAt(text, text.size() - n, literal_);
    case Shape::kContains:
      if (n == 0) return true;
      for (std::size_t at = 0; at + n <= text.size(); ++at) {
        if (FoldCase(text[at]) == literal_[0] && EqualsFoldedAt(text, at, literal_)) return true;
      }
      return false;
  }
  return false;
}

bool LikePattern::Plain(std::string_view* literal, bool* any_before, bool* any_after) const {
  if (shape_ == Shape::kGeneral) return false;
  *literal = literal_;
  *any_before = shape_ == Shape::kSuffix || shape_ == Shape::kContains;
  *any_after = shape_ == Shape::kPrefix || shape_ == Shape::kContains;
  return true;
}

bool LikePattern::MatchesGeneral(std::string_view text) const {
  // Every character takes one byte at least.
  if (text.size() < consumed_) return false;
  // Every token but '*' takes exactly one character, so on a mismatch it is
  // enough to go back to the last '*' and let it take one character more:
  // the earlier stars can never do better. That bounds the work by
  // text length x pattern length.
  const std::size_t token_count = tokens_.size();
  std::size_t t = 0;  // byte position in text
  std::size_t p = 0;  // token position
  bool have_star = false;
  std::size_t star_p = 0;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < token_count && tokens_[p].kind == Kind::kStar) {
      have_star = true;
      star_p = p++;
      star_t = t;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = Decode(text, t, &c);
    if (p < token_count && TokenMatches(tokens_[p], c)) {
      t += length;
      ++p;
      continue;
    }
    if (!have_star) return false;
    char32_t skipped = 0;
    star_t += Decode(text, star_t, &skipped);
    t = star_t;
    p = star_p + 1;
  }
  while (p < token_count && tokens_[p].kind == Kind::kStar) ++p;
  return p == token_count;
}

bool LikeMatches(std::string_view text, std::string_view pattern) {
  return LikePattern(pattern).Matches(text);
}

}  // namespace quorvel::platform
