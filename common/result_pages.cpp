/*
 * Builds the paged result page of the web search, from reading the page size and page number to
 * writing the links to the other pages. PageSelection takes the matching rows in the order they
 * are found and keeps just those the wanted page could need; its page and rows are meaningful once
 * the last row has been added. VisibleText turns a document's lines into the text a reader sees,
 * and ContextFinder cuts a piece around the first search term out of such a line. VisibleText
 * carries its state from line to line, so one object serves one document, fed in order.
 * WriteResultPages puts the finished parts together and sends them through the sink.
 */
#include "common/result_pages.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>

#include "common/html_escape.h"
#include "common/search_words.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

// A page number past this is past every result: it is held as this, so no
// count of rows to keep can overflow.
constexpr std::int64_t kMaxPageNumber = std::int64_t{1} << 40;

// Reads a number made of digits only, with white space around it allowed. A sign, a point or an
// empty text gives false and leaves *value untouched. A number above `limit` is no failure: it is
// stored as `limit`.
bool ParseWhole(std::string_view text, std::int64_t limit, std::int64_t* value) {
  text = platform::Trim(text);
  if (text.empty()) return false;
  std::int64_t number = 0;
  for (const char c : text) {
    if (!platform::IsAsciiDigit(c)) return false;
    number = number * 10 + (c - '0');
    // Holding the number down after each digit, not at the end, keeps the next multiplication by
    // ten small, so a text of any length cannot overflow it.
    if (number > limit) number = limit;
  }
  *value = number;
  return true;
}

bool IsBlank(char c) { return platform::kWhiteSpace.find(c) != std::string_view::npos; }

// Appends `text` to *out with every run of white space as one blank.
void AppendCollapsed(std::string_view text, std::string* out) {
  // A blank is added only behind a character that is not one, so leading white space vanishes from
  // an empty *out and a run that goes on from an earlier call stays one blank. One blank can
  // remain at the end, which the callers trim.
  for (const char c : text) {
    if (IsBlank(c)) {
      if (!out->empty() && out->back() != ' ') out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
}

// Writes `code` as one to four bytes, six bits in each byte after the first. 0xE9 gives 0xC3 (0xC0
// with 0xE9 >> 6 = 3) and 0xA9 (0x80 with the low six bits, 0x29). The caller has to rule out
// surrogates and values above 0x10FFFF.
void AppendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Bytes of the form 10xxxxxx continue a UTF-8 character, so a place where this is false is a place
// where text may be cut.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The limit is one above the largest size, so a larger number comes back as that one value and is
// refused instead of being lowered to the maximum. The result 0 stands for "no usable size" and
// must not reach a PageSelection.
std::size_t PageSizeOf(std::string_view option) {
  std::int64_t size = 0;
  if (!ParseWhole(option, kMaxPageSize + 1, &size) || size > static_cast<std::int64_t>(kMaxPageSize))
    return 0;
  return static_cast<std::size_t>(size);
}

// Tells an option that was set to something unusable from one that asks for nothing: PageSizeOf
// gives 0 for both. An empty option and a plain "0" are not refused.
bool IsRefusedPageSize(std::string_view option) {
  const std::string_view trimmed = platform::Trim(option);
  return !trimmed.empty() && trimmed != "0" && PageSizeOf(option) == 0;
}

// Text that is no number, and 0, give the first page. A number past the last page is kept here,
// since the number of pages is not known yet; PageSelection::page() lowers it.
std::int64_t RequestedPage(std::string_view text) {
  std::int64_t page = 0;
  if (!ParseWhole(text, kMaxPageNumber, &page) || page < 1) return 1;
  return page;
}

// The page size must not be 0, as it is divided by later. keep_head_ is computed from
// requested_page_, so that member has to be initialized first. Page 3 of 10 rows each keeps up to
// 30 rows at the head of each level, enough even if one level fills all three pages. There is one
// level per score, from 0 to scores - 1.
PageSelection::PageSelection(std::size_t page_size, std::int64_t requested_page,
                             std::size_t scores)
    : page_size_(page_size),
      requested_page_(std::clamp<std::int64_t>(requested_page, 1, kMaxPageNumber)),
      keep_head_(static_cast<std::size_t>(requested_page_) * page_size),
      levels_(scores) {}

// `score` is an index into the levels and is not checked. A level keeps its first keep_head_ rows
// and, in a ring, the last page_size_ of those that follow. The ring is needed because a page
// asked for beyond the end becomes the last page, whose rows may lie deep in a level. Memory stays
// bounded however many rows are added.
void PageSelection::Add(std::size_t score, std::string_view heading) {
  Level& level = levels_[score];
  ++level.count;
  ++total_;
  if (level.head.size() < keep_head_) level.head.emplace_back(heading);
  // The head already holds every row the last page could want of a level
  // that has not grown past it.
  if (level.count <= static_cast<std::int64_t>(keep_head_)) return;
  // The ring fills up first and then replaces its oldest row. With a page size of 2 and a head of
  // 2, the rows a to e leave a and b in the head; c and d fill the ring and e replaces c.
  if (level.tail.size() < page_size_) {
    level.tail.emplace_back(heading);
  } else {
    level.tail[level.tail_next].assign(heading);
  }
  // While the ring is filling, this is the next free slot; once it is full, it is the slot of the
  // oldest row. RowOf relies on both.
  level.tail_next = (level.tail_next + 1) % page_size_;
}

// Rounds up: 21 rows at 10 a page give (21 + 9) / 10 = 3 pages. No rows still make one page, so
// the page shown is at least 1.
std::int64_t PageSelection::pages() const {
  const auto size = static_cast<std::int64_t>(page_size_);
  return std::max<std::int64_t>(1, (total_ + size - 1) / size);
}

// A request past the end shows the last page. The answer can change while rows are still being
// added.
std::int64_t PageSelection::page() const { return std::min(requested_page_, pages()); }

// `position` counts from the level's first row and has to be one that was kept: in the head, or
// among the last rows in the ring. The rows of the page shown meet this, since they lie either
// within the first keep_head_ ranks or among the last page_size_ ones.
const std::string& PageSelection::RowOf(const Level& level, std::int64_t position) const {
  if (position < static_cast<std::int64_t>(level.head.size())) {
    return level.head[static_cast<std::size_t>(position)];
  }
  // Among the last rows: tail.size() of them end the level.
  const std::int64_t from_end = level.count - position;  // 1 for the last row
  const std::size_t held = level.tail.size();
  // Counts back from the slot after the newest row; adding `held` keeps the difference from going
  // below zero. In a ring of e and d with tail_next 1, d is 2 from the end: (1 + 2 - 2) % 2 = 1,
  // the slot of d.
  const std::size_t at =
      (level.tail_next + held - static_cast<std::size_t>(from_end)) % held;
  return level.tail[at];
}

// Ranks run from the highest score down and, within a score, in the order of adding, so no sorting
// is needed. With 3 rows in the top level, 5 in the next and a page of the ranks 4 to 7, the top
// level gives nothing and the next one its positions 1 to 4.
std::vector<std::string> PageSelection::Rows() const {
  std::vector<std::string> rows;
  const std::int64_t first = first_rank();
  const std::int64_t end = std::min(total_, first + static_cast<std::int64_t>(page_size_));
  std::int64_t rank = 0;  // of the level's first row
  for (auto level = levels_.rbegin(); level != levels_.rend() && rank < end; ++level) {
    // The part of the level that falls on the page. For a level that ends before the page starts,
    // `to` is not above `from` and the loop does nothing.
    const std::int64_t from = std::max(first, rank), to = std::min(end, rank + level->count);
    for (std::int64_t r = from; r < to; ++r) rows.push_back(RowOf(*level, r - rank));
    rank += level->count;
  }
  return rows;
}

// Returns what a reader would see of one line, trimmed and with single blanks. A tag, a comment or
// a skipped element left open at the end of the line is still open when the next line comes in.
std::string VisibleText::Line(std::string_view line) {
  std::string text;
  if (plain_) {
    // In plain text "<" and "&" are ordinary characters, so neither tags nor character references
    // are looked for.
    AppendCollapsed(line, &text);
    return std::string(platform::Trim(text));
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_comment_) {
      if (line.substr(i, 3) == "-->") {
        in_comment_ = false;
        // Steps over the rest of "-->"; the loop's own step takes the third character.
        i += 2;
      }
      continue;
    }
    if (in_tag_) {
      if (c == '>') {
        in_tag_ = false;
        const std::string name = platform::FoldCase(tag_);
        if (name.empty()) continue;
        if (name[0] == '/') {
          // The skip ends at the end tag of the element that began it, so a "</title>" inside a
          // skipped head does not bring the rest of the head into the text.
          if (name.substr(1) == skip_) skip_.clear();
        } else if (skip_.empty() &&
                   (name == "head" || name == "title" || name == "script" || name == "style")) {
          skip_ = name;
        }
        // Inline elements join their text to what stands around them
        // ("<code>wave</code>." is "wave."); every other tag parts words.
        static constexpr std::string_view kInline[] = {
            "a", "abbr", "b", "big", "cite", "code", "em", "font", "i", "kbd", "q", "s",
            "samp", "small", "span", "strong", "sub", "sup", "tt", "u", "var"};
        // Start and end tags are looked up alike, without the slash. "<p>one</p><p>two</p>"
        // therefore becomes "one two", and the test for a blank at the end keeps two neighbouring
        // tags from adding two.
        const std::string_view bare = std::string_view(name).substr(name[0] == '/' ? 1 : 0);
        const std::string_view element = bare.substr(0, bare.find(' '));
        if (std::find(std::begin(kInline), std::end(kInline), element) == std::end(kInline) &&
            !text.empty() && text.back() != ' ') {
          text.push_back(' ');
        }
      } else if (!IsBlank(c) && tag_.size() < 16 && tag_.find(' ') == std::string::npos) {
        tag_.push_back(c);
      } else {
        tag_.push_back(' ');
      }
      continue;
    }
    if (c == '<') {
      if (line.substr(i, 4) == "<!--") {
        in_comment_ = true;
        i += 3;
        continue;
      }
      in_tag_ = true;
      tag_.clear();
      continue;
    }
    // Stands after the handling of tags, because tags inside a skipped element still have to be
    // read or its end tag would go unnoticed.
    if (!skip_.empty()) continue;
    text.push_back(c);
  }
  std::string collapsed;
  // References are decoded after the tags are gone, so "&lt;b&gt;" becomes the visible text "<b>"
  // and is not taken for a tag. Collapsing comes last, as "&nbsp;" turns into a blank that may
  // join others.
  AppendCollapsed(DecodeCharacterReferences(text), &collapsed);
  return std::string(platform::Trim(collapsed));
}

bool IsPlainTextDocument(std::string_view path) {
  return path.size() >= 4 && platform::EqualsNoCase(path.substr(path.size() - 4), ".txt");
}

// Goes through the text once and does not look at its own output again: "&amp;lt;" becomes "&lt;",
// not "<". Names count in exact case, and whatever is not recognized stays as it was written.
std::string DecodeCharacterReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t end = text.find(';', i);
    // A semicolon further off belongs to other text, so the ampersand is an ordinary one. The
    // longest valid number, "&#1114111;", has its semicolon 9 places on and fits.
    if (end == std::string_view::npos || end - i > 10) {
      out.push_back('&');
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    bool decoded = false;
    if (name.size() >= 2 && name[0] == '#') {
      std::uint32_t code = 0;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      bool good = !digits.empty();
      for (const char d : digits) {
        const int value = hex ? platform::HexDigitValue(d) : (platform::IsAsciiDigit(d) ? d - '0' : -1);
        if (value < 0) good = false;
        // The length limit above leaves at most eight decimal or seven hexadecimal digits, so the
        // 32-bit value cannot wrap around before the range is checked. "&#x41;" gives 4 * 16 + 1 =
        // 65, the letter A.
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value < 0 ? 0 : value);
        if (code > 0x10FFFF) good = false;
      }
      // NUL and the surrogates are no characters; they stay as written.
      if (good && code != 0 && (code < 0xD800 || code > 0xDFFF)) {
        AppendUtf8(code, &out);
        decoded = true;
      }
    } else {
      for (const auto& [entity, character] : kNamed) {
        if (name == entity) {
          out.append(character);
          decoded = true;
        }
      }
    }
    if (decoded) {
      // Goes on behind the semicolon. In the other case just the "&" is copied, and the characters
      // after it follow as ordinary text.
      i = end;
    } else {
      out.push_back('&');
    }
  }
  return out;
}

// Returns at most `bytes` bytes. If the first byte to be dropped continues a character, the cut
// moves back to that character's start: "caf\xc3\xa9" cut to 4 bytes gives "caf", not half of the
// last letter.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

// Takes the beginning of a document and returns its title, or "" if none is found there. A plain
// text is named by its first line that holds a letter, a digit or a byte of 0x80 and up; any other
// document by its title element.
std::string DocumentTitle(std::string_view start, bool plain) {
  if (plain) {
    VisibleText visible(true);
    while (!start.empty()) {
      const std::size_t end = start.find_first_of("\r\n");
      const std::string line = visible.Line(start.substr(0, end));
      // A line of underlining or rules ("*****", "=====") names nothing.
      const bool names = std::any_of(line.begin(), line.end(), [](char c) {
        return platform::IsAsciiLetter(c) || platform::IsAsciiDigit(c) ||
               static_cast<unsigned char>(c) >= 0x80;
      });
      if (names) return std::string(CutUtf8(line, kMaxTitleBytes));
      if (end == std::string_view::npos) break;
      // Removes one line-end character. After "\r\n" this leaves an empty line in between, which
      // names nothing and is passed over.
      start.remove_prefix(end + 1);
    }
    return "";
  }
  // Tag names are searched in a folded copy, but the title is cut from `start` to keep its
  // capitals. This works because the folding leaves each byte at its place.
  const std::string folded = platform::FoldCase(start);
  const std::size_t open = folded.find("<title");
  if (open == std::string::npos) return "";
  const std::size_t text_start = folded.find('>', open);
  if (text_start == std::string::npos) return "";
  const std::size_t close = folded.find("</title", text_start);
  if (close == std::string::npos) return "";
  // The title's own text as a body's text: markup inside it is dropped.
  VisibleText visible(false);
  std::string title;
  AppendCollapsed(visible.Line(start.substr(text_start + 1, close - text_start - 1)), &title);
  return std::string(CutUtf8(platform::Trim(title), kMaxTitleBytes));
}

// A word with a leading "-" is left out, so it is neither searched for nor made bold in the
// context. The order of the other words is kept.
std::vector<std::string> ContextTerms(const std::vector<std::string>& SearchWords) {
  std::vector<std::string> terms;
  for (const std::string& word : SearchWords) {
    if (!word.empty() && word[0] == '-') continue;
    const std::string_view term = CriteriaTerm(word);
    if (!term.empty()) terms.emplace_back(term);
  }
  return terms;
}

// Folds the terms by the same rule as Fold uses for the lines, so that a plain comparison of bytes
// finds them. Terms that are empty, or become so, are dropped: they would match everywhere.
// folded_[t] and searchers_[t] belong to the same term.
ContextFinder::ContextFinder(const std::vector<std::string>& terms, platform::LetterRule letters)
    : letters_(letters) {
  for (const std::string& term : terms) {
    if (term.empty()) continue;
    std::string folded = letters_ == platform::LetterRule::kUnicode ? platform::FoldWordKey(term)
                                                                    : platform::FoldCase(term);
    if (!folded.empty()) folded_.push_back(std::move(folded));
  }
  // The searchers point into folded_, which no longer grows.
  for (const std::string& term : folded_) searchers_.emplace_back(term.begin(), term.end());
}

void ContextFinder::Fold(std::string_view line, std::string* folded,
                         std::vector<std::size_t>* from, std::vector<std::size_t>* to) const {
  // By this rule each byte stays at its place, so `from` and `to` are left empty and Line takes an
  // empty list to mean "same position".
  if (letters_ == platform::LetterRule::kAsciiLetters) {
    *folded = platform::FoldCase(line);
    return;
  }
  // Character by character, so that every byte of the key points back at
  // the character of the line it comes from; a key is made once per
  // character of a finder.
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t next = at + 1;
    while (next < line.size() && IsContinuationByte(line[next])) ++next;
    const std::string_view character = line.substr(at, next - at);
    if (static_cast<unsigned char>(character[0]) < 0x80) {
      folded->push_back(platform::FoldCase(character[0]));
    } else {
      auto key = character_keys_.find(std::string(character));
      if (key == character_keys_.end()) {
        key = character_keys_.emplace(std::string(character), platform::FoldWordKey(character))
                  .first;
      }
      folded->append(key->second);
    }
    // Fills in the entries for the key bytes just added, which works only if all three outputs
    // were empty at the start. A two-byte character at 3 with a key of one byte adds one entry,
    // from 3 and to 5; a character with an empty key adds none.
    from->resize(folded->size(), at);
    to->resize(folded->size(), next);
    at = next;
  }
}

// Finds the first term in the folded line, picks a window around it in the real line, marks each
// term in the window and returns it escaped, with the terms in bold. Gives nullopt when there are
// no terms, no text or no match. Positions in the folded line and in the line differ under the
// Unicode rule, so each is converted before it is used on the other.
std::optional<std::string> ContextFinder::Line(std::string_view text) const {
  if (folded_.empty() || text.empty()) return std::nullopt;
  // `line` may point into this buffer, so the buffer has to live as long as `line` does.
  std::string buffer;
  const std::string_view line = letters_ == platform::LetterRule::kUnicode
                                    ? platform::DocumentTextUtf8(text, &buffer)
                                    : text;
  std::string folded;
  std::vector<std::size_t> from, to;
  Fold(line, &folded, &from, &to);
  // Where the bytes [begin, end) of the folded line come from in the line.
  const auto line_begin = [&](std::size_t i) { return from.empty() ? i : from[i]; };
  // Takes an end that is not part of the match, hence the entry before it. It must be at least 1,
  // which holds because no term is empty.
  const auto line_end = [&](std::size_t i) { return to.empty() ? i : to[i - 1]; };
  // The first place any term starts, and the longest term there: each term
  // is looked for once, in time that grows with the line and the term, not
  // with their product.
  std::size_t hit = std::string::npos, hit_size = 0;
  for (std::size_t t = 0; t < folded_.size(); ++t) {
    const auto found = std::search(folded.begin(), folded.end(), searchers_[t]);
    if (found == folded.end()) continue;
    const auto at = static_cast<std::size_t>(found - folded.begin());
    // With the terms "cat" and "catalog" both found at the same place, the longer one counts, so
    // the window is laid around the whole word.
    if (at < hit || (at == hit && folded_[t].size() > hit_size)) {
      hit = at;
      hit_size = folded_[t].size();
    }
  }
  if (hit == std::string::npos) return std::nullopt;
  // From here on in bytes of the line.
  hit_size = line_end(hit + hit_size) - line_begin(hit);
  hit = line_begin(hit);
  // About kContextBytes with the word in the middle, at blanks where there
  // are some, never inside a UTF-8 character.
  std::size_t begin = 0, end = line.size();
  if (line.size() > kContextBytes) {
    // Shares the room left over between both sides. If kContextBytes were 100, a match of 6 bytes
    // at 500 would get 47 bytes before it: begin 453 and end 553. A match longer than the window
    // gets none, and the window then grows to hold it whole.
    const std::size_t around = kContextBytes > hit_size ? (kContextBytes - hit_size) / 2 : 0;
    begin = hit > around ? hit - around : 0;
    end = std::min(line.size(), std::max(begin + kContextBytes, hit + hit_size));
    // Near the end of the line the window is cut short on the right, so it is extended to the left
    // to its full size.
    if (end - begin < kContextBytes) begin = end > kContextBytes ? end - kContextBytes : 0;
    if (begin > 0) {
      // Moves the start to the next whole word, but only if that lies before the match. The end is
      // moved back in the same way, so neither step can cut into the match.
      const std::size_t blank = line.find(' ', begin);
      if (blank != std::string_view::npos && blank < hit) begin = blank + 1;
    }
    if (end < line.size()) {
      const std::size_t blank = line.rfind(' ', end);
      if (blank != std::string_view::npos && blank > hit + hit_size) end = blank;
    }
    while (begin > 0 && IsContinuationByte(line[begin])) --begin;
    while (end < line.size() && IsContinuationByte(line[end])) ++end;
  }
  // The longest term that starts at each place of the cut.
  std::size_t folded_begin = begin, folded_end = end;
  if (!from.empty()) {
    // Both lists never decrease, so a binary search works. This finds the first key byte whose
    // character starts at or after `begin`, and the next search stops before the first character
    // that ends after `end`; a match in between lies wholly inside the window.
    folded_begin = static_cast<std::size_t>(std::lower_bound(from.begin(), from.end(), begin) -
                                            from.begin());
    folded_end = static_cast<std::size_t>(std::upper_bound(to.begin(), to.end(), end) -
                                          to.begin());
  }
  const std::string_view cut_folded =
      std::string_view(folded).substr(folded_begin, folded_end - folded_begin);
  // One entry per byte of the window, holding the length in bytes of the line of the longest term
  // that starts there, or 0.
  std::vector<std::size_t> longest(end - begin, 0);
  for (std::size_t t = 0; t < folded_.size(); ++t) {
    // Searching on from the byte after the last start also finds matches that overlap.
    for (auto found = std::search(cut_folded.begin(), cut_folded.end(), searchers_[t]);
         found != cut_folded.end();
         found = std::search(found + 1, cut_folded.end(), searchers_[t])) {
      const std::size_t at = folded_begin + static_cast<std::size_t>(found - cut_folded.begin());
      const std::size_t start = line_begin(at);
      std::size_t& size = longest[start - begin];
      size = std::max(size, line_end(at + folded_[t].size()) - start);
    }
  }
  std::string context = begin > 0 ? "..." : "";
  const std::string_view cut = line.substr(begin, end - begin);
  for (std::size_t i = 0; i < cut.size();) {
    if (longest[i] > 0) {
      context += "<b>";
      AppendHtmlEscaped(cut.substr(i, longest[i]), &context);
      context += "</b>";
      // Jumps over the whole match, so a shorter term inside it opens no second "<b>" and the tags
      // do not nest.
      i += longest[i];
    } else {
      AppendHtmlEscaped(cut.substr(i, 1), &context);
      ++i;
    }
  }
  if (end < line.size()) context += "...";
  return context;
}

// Prepares a finder for this one call. For many lines with the same terms, keep one ContextFinder,
// which folds the terms once and remembers the keys of characters it has met.
std::optional<std::string> ContextLine(std::string_view line,
                                       const std::vector<std::string>& terms,
                                       platform::LetterRule letters) {
  return ContextFinder(terms, letters).Line(line);
}

std::string FormatCount(std::int64_t count) {
  const std::string digits = std::to_string(count < 0 ? -count : count);
  std::string out = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the number of digits still to come is a multiple of three: for 1234567
    // before the second digit (6 to come) and the fifth (3 to come), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Encodes byte by byte as a form does, so "a&b c" becomes "a%26b+c" and a search text cannot add a
// parameter of its own to the address. A UTF-8 character becomes one "%" group per byte.
std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (platform::IsAsciiLetter(c) || platform::IsAsciiDigit(c) || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // `char` can be signed; without the cast a byte of 0x80 and up could give a negative index
      // into kHex.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string PageAddress(const WebPageParts& web, std::int64_t page) {
  // Only a query: the link keeps the address the page came from, and no
  // address of the server's (which could be anything) gets into a link.
  std::string address = "?dZoeken=" + FormEncode(web.search_text);
  // "false" is the VALUE of the form's checkbox, so the link sends just what a ticked box sends.
  // An unticked box sends nothing, and so does the link.
  if (web.exact_match) address += "&exactmatch=false";
  return address + "&page=" + std::to_string(page);
}

// Takes apart a row as LinkRow builds it. Both parts stay escaped as they were and must not be
// escaped again. A row without a link leaves both empty. `row` must not point into *href or *text,
// which are cleared before it is read.
void SplitLinkRow(std::string_view row, std::string* href, std::string* text) {
  constexpr std::string_view kOpen = "<A HREF=\"", kClose = "\">", kEnd = "</a>";
  href->clear();
  text->clear();
  const std::size_t open = row.find(kOpen);
  if (open == std::string_view::npos) return;
  // The href is escaped, so it holds no double quote before its end.
  const std::size_t close = row.find(kClose, open + kOpen.size());
  if (close == std::string_view::npos) return;
  href->assign(row.substr(open + kOpen.size(), close - open - kOpen.size()));
  const std::size_t end = row.rfind(kEnd);
  if (end != std::string_view::npos && end > close)
    text->assign(row.substr(close + kClose.size(), end - close - kClose.size()));
}

// The date is that of the local time zone, so the same moment can fall on different days on
// different machines.
std::string DateOfTime(std::int64_t nanoseconds) {
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return FormatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

// The address is escaped here, which turns its "&" into "&amp;". `text` goes in as it is, because
// callers pass markup such as "&laquo;"; do not pass it text from outside.
std::string PageLink(const WebPageParts& web, std::int64_t page, std::string_view text) {
  return "<A HREF=\"" + HtmlEscape(PageAddress(web, page)) + "\">" + std::string(text) + "</A>";
}

// "Previous", a few page numbers around this one (the first and the last
// always) and "Next"; the page shown is bold and no link.
std::string PageLinks(const ResultPageFacts& facts, const WebPageParts& web) {
  constexpr std::int64_t kAround = 4;
  std::string line = "<p align=center>";
  if (facts.page > 1) line += PageLink(web, facts.page - 1, "&laquo; Previous") + " ";
  std::int64_t last_shown = 0;
  // Must be called with rising numbers: one already shown or out of range is passed over, and a
  // gap gets "... ". Page 10 of 20 gives 1 ... 6 to 14 ... 20, and near either end the first or
  // last page is not repeated.
  const auto show = [&](std::int64_t p) {
    if (p <= last_shown || p < 1 || p > facts.pages) return;
    if (p > last_shown + 1) line += "... ";
    line += p == facts.page ? "<b>" + std::to_string(p) + "</b>"
                            : PageLink(web, p, std::to_string(p));
    line += " ";
    last_shown = p;
  };
  show(1);
  for (std::int64_t p = facts.page - kAround; p <= facts.page + kAround; ++p) show(p);
  show(facts.pages);
  if (facts.page < facts.pages) line += PageLink(web, facts.page + 1, "Next &raquo;");
  return line + "</p>";
}

}  // namespace

// Puts together all lines before the first is sent, then stops at the first failure of the sink
// and returns it. `rows` holds just the rows of this page, while `facts` describes the whole
// result. The page head is not written here.
platform::Status WriteResultPages(const ResultPageFacts& facts,
                                  const std::vector<ResultPageRow>& rows,
                                  const ResultPageSettings& settings, const LineSink& sink) {
  // Without web settings the page gets empty ones: an empty search box and no exact match.
  const WebPageParts web = settings.web.value_or(WebPageParts{});
  std::vector<std::string> lines;
  std::string words;
  for (const std::string& word : facts.SearchWords) words += HtmlEscape(word) + " ";
  words += web.exact_match ? " (exact match)" : " (no exact match)";
  lines.push_back("<H2>Search Result for '" + words + ":</H2>");
  if (facts.total == 0) {
    lines.push_back("<p align=center>No files found!</p>");
  } else {
    // first_rank counts from 0 and the page from 1: a first_rank of 20 with 10 rows reads
    // "Documents 21 to 30".
    const std::int64_t first = facts.first_rank + 1;
    const std::int64_t last = facts.first_rank + static_cast<std::int64_t>(rows.size());
    lines.push_back("<p align=center>Documents " + FormatCount(first) + " to " +
                    FormatCount(last) + " of " + FormatCount(facts.total) + "</p>");
  }
  lines.push_back("<center><table width=\"90%\">");
  std::int64_t rank = facts.first_rank;
  for (const ResultPageRow& row : rows) {
    ++rank;
    // The title is plain text and is escaped here. The address and href go in as they are and so
    // have to arrive escaped, as SplitLinkRow returns them; the context already carries its own
    // "<b>" tags.
    const std::string title = row.title.empty() ? row.address : HtmlEscape(row.title);
    std::string line = "<tr><td align=left>" + std::to_string(rank) + ". <A HREF=\"" + row.href +
                       "\"><b>" + title + "</b></A><br>";
    if (row.context) line += *row.context + "<br>";
    line += "<small>" + row.address;
    if (row.size) line += " - " + FormatCount(*row.size) + " bytes";
    if (row.modified_ns) line += " - " + DateOfTime(*row.modified_ns);
    line += "</small><br>&nbsp;</td></tr>";
    lines.push_back(std::move(line));
  }
  lines.push_back("</table></center>");
  if (facts.pages > 1) lines.push_back(PageLinks(facts, web));
  lines.push_back("<FORM METHOD=\"POST\" ACTION=\"" + HtmlEscape(web.action) + "\">");
  lines.push_back("<hr><H3>Search again..</h3>");
  lines.push_back("<INPUT TYPE=TEXT VALUE=\"" + HtmlEscape(web.search_text) +
                  "\" NAME=\"dZoeken\"><BR>");
  // Ticks the box again after an exact search, so that searching again keeps the choice.
  lines.push_back(std::string("Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"") +
                  (web.exact_match ? " CHECKED" : "") + "><br>");
  lines.push_back("<INPUT TYPE=SUBMIT VALUE=\"Search..\">");
  lines.push_back("</FORM>");
  for (const std::string& line : lines) {
    platform::Status status = sink(line);
    if (!status.ok()) return status;
  }
  return WriteFooter(settings.date, sink);
}

}  // namespace quorvel
