// Result pages, the web search's page under the `pagesize` option: a page
// at a time of the matching documents, the best first, each with its title,
// address, size, date and a line of context.
//
// This header holds what needs no database: the option and the page number
// read from their text, the choice of a page's rows while the result goes
// by, the visible text of markup, the title and the context line of a
// document, and the page's own lines. Every text placed into a page (from
// the request, a document or the index) is HTML-escaped where it is placed.
#ifndef QUORVEL_COMMON_RESULT_PAGES_H_
#define QUORVEL_COMMON_RESULT_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result_page.h"
#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel {

// The largest page the option allows.
inline constexpr std::size_t kMaxPageSize = 1000;
// A stored title is cut to this many bytes (never inside a UTF-8 character).
inline constexpr std::size_t kMaxTitleBytes = 255;
// A context line is cut to about this many bytes around its first search word.
inline constexpr std::size_t kContextBytes = 200;
// The title of a document is looked for in this much of its start, its
// context line in this much of the document, and the context lines of one
// page in this much in all (but at least kMinContextSearchBytes a row), so
// a page of many large documents costs no more than a few of them.
inline constexpr std::size_t kTitleSearchBytes = 64 * 1024;
inline constexpr std::size_t kContextSearchBytes = 256 * 1024;
inline constexpr std::size_t kPageContextSearchBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMinContextSearchBytes = 16 * 1024;

// The rows a page shows for the `pagesize` option's text: 0 (today's one
// page of every hit) for "", "0" and every text that is not a whole number
// from 1 to kMaxPageSize (surrounding blanks allowed).
std::size_t PageSizeOf(std::string_view option);
// True when `option` is neither off ("", "0") nor a page size: the program
// says so in its log and uses today's page.
bool IsRefusedPageSize(std::string_view option);

// The page asked for by the request's "page" field: its whole number, or 1
// for a missing, empty, negative or unreadable one. Numbers past the result
// are mended later, to the last page (see PageSelection).
std::int64_t RequestedPage(std::string_view text);

// Chooses the rows of one page while the result's rows go by in `bestand`
// order, holding no more than the page needs: a count per score, and per
// score the first rows that could still reach the page and the last
// `page_size` (which make the last page when the request asks past it).
// Rows rank by score, highest first; rows of one score keep their order.
class PageSelection final {
 public:
  // REQUIRES: page_size >= 1, requested_page >= 1, scores >= 1.
  PageSelection(std::size_t page_size, std::int64_t requested_page, std::size_t scores);

  // Adds the next row. REQUIRES: score < scores.
  void Add(std::size_t score, std::string_view heading);

  std::int64_t total() const { return total_; }
  // The page shown: the one asked for, or the last when it asks past the end.
  std::int64_t page() const;
  std::int64_t pages() const;
  // The number (from 0) of the page's first row in the ranking.
  std::int64_t first_rank() const { return (page() - 1) * static_cast<std::int64_t>(page_size_); }
  // The headings of the page's rows, best first.
  std::vector<std::string> Rows() const;

 private:
  struct Level {
    std::int64_t count = 0;
    std::vector<std::string> head;  // the first rows, up to keep_head_
    std::vector<std::string> tail;  // the last page_size_ rows, a ring from tail_next
    std::size_t tail_next = 0;
  };
  // The row `position` (from 0) of `level`; REQUIRES: it is held.
  const std::string& RowOf(const Level& level, std::int64_t position) const;

  std::size_t page_size_;
  std::int64_t requested_page_;
  std::size_t keep_head_;
  std::vector<Level> levels_;  // by score
  std::int64_t total_ = 0;
};

// The visible text of a document's lines, fed one line at a time: markup
// (unless `plain`) without its tags, comments and the content of head,
// title, script and style, with character references decoded, and runs of
// white space as one blank.
class VisibleText final {
 public:
  explicit VisibleText(bool plain) : plain_(plain) {}
  // The visible text of the next line, trimmed.
  std::string Line(std::string_view line);

 private:
  bool plain_;
  bool in_tag_ = false;
  bool in_comment_ = false;
  std::string tag_;   // the tag being read, up to its first blank
  std::string skip_;  // the element whose content is not shown, or ""
};

// True when the document `path` is plain text (it ends with ".txt", in any
// case); every other document is read as markup.
bool IsPlainTextDocument(std::string_view path);

// `text` with &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric character
// references decoded (numbers as UTF-8); anything else stays as it is.
std::string DecodeCharacterReferences(std::string_view text);

// `text` cut to at most `bytes` bytes, not inside a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t bytes);

// The title of a document from the start of its text: for markup the text
// of its first title element, for plain text its first line
// with a letter or a digit (not a rule of "*" or "="); visible text only,
// at most kMaxTitleBytes. "" when there is none.
std::string DocumentTitle(std::string_view start, bool plain);

// The terms a context line marks: the criteria terms of the search words
// that are not "-" words, without the empty ones.
std::vector<std::string> ContextTerms(const std::vector<std::string>& SearchWords);

// Finds the context line of a document among its visible lines.
class ContextFinder final {
 public:
  // `terms` as ContextTerms gives them; empty ones are left out. Under the
  // letters rule kUnicode terms and lines compare by their comparison keys
  // (platform::FoldWordKey), character by character, and a line that is not
  // UTF-8 is read as Windows-1252; else without regard to case of ASCII
  // letters, byte by byte.
  explicit ContextFinder(const std::vector<std::string>& terms,
                         platform::LetterRule letters = platform::LetterRule::kAsciiLetters);
  ContextFinder(const ContextFinder&) = delete;
  ContextFinder& operator=(const ContextFinder&) = delete;

  // The context line of the visible line `line` when it holds one of the
  // terms (compared as the constructor says): about
  // kContextBytes around the first one, "..." where it was cut,
  // HTML-escaped, every term in it between <b> and </b> (the longest where
  // two start at one place). std::nullopt when it holds none. Its time
  // grows with the line times the number of terms, never with their sizes
  // multiplied.
  std::optional<std::string> Line(std::string_view line) const;

 private:
  using Searcher = std::boyer_moore_searcher<std::string::const_iterator>;
  // `line` folded as the terms are into *folded; under kUnicode also, for
  // each byte of it, where the character it comes from begins and ends in
  // `line` (*from, *to); under kAsciiLetters those stay empty (byte i comes
  // from byte i).
  void Fold(std::string_view line, std::string* folded, std::vector<std::size_t>* from,
            std::vector<std::size_t>* to) const;

  platform::LetterRule letters_;
  std::vector<std::string> folded_;  // the terms as compared
  std::vector<Searcher> searchers_;  // one per term of folded_
  // Under kUnicode: the key of each character met so far.
  mutable std::unordered_map<std::string, std::string> character_keys_;
};

// ContextFinder(terms, letters).Line(line).
std::optional<std::string> ContextLine(
    std::string_view line, const std::vector<std::string>& terms,
    platform::LetterRule letters = platform::LetterRule::kAsciiLetters);

// `count` with a comma between groups of three digits: "40,278".
std::string FormatCount(std::int64_t count);

// `text` as a form value in a query string: letters, digits and -_.~ stay,
// a space is "+", every other byte %XX.
std::string FormEncode(std::string_view text);

// One row of a result page.
struct ResultPageRow {
  std::string href;     // the link, as the page's link rows make it (escaped)
  std::string address;  // what the row shows as its address (escaped)
  std::string title;    // the stored title, "" when there is none (raw)
  std::optional<std::int64_t> size;         // bytes, as the run recorded them
  std::optional<std::int64_t> modified_ns;  // the file's time, as recorded
  std::optional<std::string> context;       // ContextLine (escaped, marked)
};

struct ResultPageFacts {
  std::vector<std::string> SearchWords;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t pages = 1;
  std::int64_t first_rank = 0;  // from 0
  std::size_t page_size = 10;
};

// Writes the page from the heading on (the caller has written the page
// head): the heading, the count ("Documents 1 to 10 of 40,278"), the rows,
// the links to other pages, the search-again form (with the search text,
// the exact-match choice and the page size kept) and the footer.
platform::Status WriteResultPages(const ResultPageFacts& facts,
                                  const std::vector<ResultPageRow>& rows,
                                  const ResultPageSettings& settings, const LineSink& sink);

// The link to page `page` of the search of `web`: a query of the search
// text, the exact-match choice and the page, relative to the page's own
// address (raw, not yet escaped for the page).
std::string PageAddress(const WebPageParts& web, std::int64_t page);

// The href and the text of a link row made by LinkRow (both as escaped in
// the row).
void SplitLinkRow(std::string_view row, std::string* href, std::string* text);

// "dd-mm-yyyy" of `nanoseconds` since 1970, local time.
std::string DateOfTime(std::int64_t nanoseconds);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_RESULT_PAGES_H_
