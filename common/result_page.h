// The HTML result page of a search, written line by line through a sink so
// the desktop program writes it to result.htm and the web search to its
// response.
//
// Every text that comes from the index, the options or the search (document
// references, shortcut URLs, the site address, the background value, the
// search words and text) is HTML-escaped where it is placed; the fixed page
// text is written exactly as it stands. Lines are passed without their line
// end; the sink adds it.
#ifndef QUORVEL_COMMON_RESULT_PAGE_H_
#define QUORVEL_COMMON_RESULT_PAGE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel {

// Receives one line of a page, without its line end. A failure ends the page.
using LineSink = std::function<platform::Status(std::string_view line)>;

inline constexpr char kNoFilesFoundRow[] = "<tr><td align=center>No files found!</td></tr>";

// What the web search's page has that the desktop's has not.
struct WebPageParts {
  bool exact_match = false;  // line 4 says " (exact match)" or " (no exact match)"
  std::string action;        // the search-again form's ACTION: executable path + "/SEARCH"
  std::string search_text;   // as received, shown again in the search-again box
};

struct ResultPageSettings {
  std::string text;        // the documents' root folder, cut off local references
  std::string http;        // the site address; "" links every reference as it is
  std::string background;  // the page's background attribute
  std::string date;        // "dd-mm-yyyy", see TodayDate
  // Set for the web search: its caller writes the page head itself, the
  // heading notes the exact-match choice, and the table is followed by the
  // search-again form.
  std::optional<WebPageParts> web;
  // The letters option "unicode": the page names its charset and its forms
  // send UTF-8 (PageHeadLine, FormStartLine).
  bool utf8 = false;
  // How the index's words compare; RunSearch sets the index's own rule.
  platform::LetterRule letters = platform::LetterRule::kAsciiLetters;
};

// The opening tag of a search form that posts to `action`, sending UTF-8
// when `utf8`.
std::string FormStartLine(std::string_view action, bool utf8);

// `path` without its leading `text` when it starts with `text` (exact,
// case-sensitive); otherwise, and for an empty `text`, `path` unchanged.
std::string StripDocumentRoot(std::string_view path, std::string_view text);

// Stores in *row the table row that links document reference `reference`:
// with `http` empty the reference itself; otherwise, by the first rule that
// applies, a web address (the reference begins with "http://" or
// "https://", see IsWebAddress), an Internet
// shortcut (it ends with "url", exact case: the link is the URL read from the
// file when that is a web address, see IsWebAddress) or a local document
// (`http` + its path below `text` with "\" turned into "/", percent-encoded
// by PercentEncodePath; its text is the file name). A shortcut whose address
// is not a web address gets the local document's row. Fails when a shortcut
// file cannot be read, and so when it is not a regular file below `text`
// (ReadUrlShortcut); *row is then unchanged.
platform::Status LinkRow(std::string_view reference, std::string_view http,
                         std::string_view text, std::string* row);

// The first two lines of every page: the title line and the body tag.
// With `utf8` the title line names the charset UTF-8 first.
platform::Status WritePageHead(std::string_view background, const LineSink& sink,
                               bool utf8 = false);

// The heading above the table (the lines after the page head): the search
// words each followed by a space, the web search's exact-match note, and the
// table's start.
platform::Status WriteResultHeading(const std::vector<std::string>& SearchWords,
                                    const ResultPageSettings& settings, const LineSink& sink);

// The table's end, the web search's search-again form, and the footer.
platform::Status WriteResultEnd(const ResultPageSettings& settings, const LineSink& sink);

// The maker's home page (the address "&WebSite" opens) as a link: the
// footer's second line.
std::string HomePageLine();

// The four closing lines of every complete page: rule, the home-page link,
// the date, and the closing tags.
platform::Status WriteFooter(std::string_view date, const LineSink& sink);

// Today's local date as "dd-mm-yyyy".
std::string TodayDate();
// `day`-`month`-`year` as "dd-mm-yyyy" (two digits, two digits, four digits).
std::string FormatDate(int year, int month, int day);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_RESULT_PAGE_H_
