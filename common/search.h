// One whole search, as both programs run it: the search words and criteria,
// the crosstab query on the index database, the evaluation of every result
// row and the result page.
//
// Nothing is written before the database and the query are open, so a
// missing database or a refused query leaves no page at all; a failure after
// that (a row that cannot be evaluated, a shortcut file that cannot be read,
// a sink that fails) ends the page where it stands. The caller decides how a
// failure is shown.
#ifndef QUORVEL_COMMON_SEARCH_H_
#define QUORVEL_COMMON_SEARCH_H_

#include <functional>
#include <string>
#include <vector>

#include "common/result_page.h"
#include "common/row_evaluation.h"
#include "common/search_words.h"
#include "platform/records.h"
#include "platform/status.h"

namespace quorvel::platform {
class IndexStore;
}  // namespace quorvel::platform

namespace quorvel {

struct SearchRequest {
  std::string search_text;    // as typed; "" is one empty search word
  std::string database_file;  // the index database to open
  // The page. Without `page.web` this is the desktop search: words in the
  // desktop order, no exact match, and the page head written here. With it,
  // the web search: words in typed order, `page.web->exact_match` narrows
  // words with an operator, and the caller has written the page head.
  ResultPageSettings page;
};

struct SearchReport {
  std::vector<std::string> SearchWords;  // in the order the search used
  std::string query;                     // the crosstab query text
  long rows = 0;                         // result rows evaluated
  long listed = 0;                       // rows that qualified
};

// Writes the page for the open `crosstab` from the heading on: the heading
// with `SearchWords`, a link row for every row that qualifies (or the
// "No files found!" row for an empty result), and the page end. Fails on the
// first row that cannot be evaluated or linked, or when the sink fails.
// Counts rows and listed rows into *report, which may be null. Without
// `settings.web` the page head comes first.
platform::Status WriteSearchResult(const std::vector<std::string>& SearchWords,
                                   platform::Crosstab* crosstab,
                                   const ResultPageSettings& settings, SearchState* state,
                                   const LineSink& sink, SearchReport* report);

// Runs `request` and writes its page to `sink`. A search text of more than
// kMaxSearchWords words fails with kExpressionTooComplex, one with a word of
// more than kMaxSearchWordBytes bytes with kSearchWordTooLong, before
// anything is opened or written. *report (which may be null)
// gets the search words and the query as soon as they are made, so they are
// there after a failure too. AndMode in *state carries over from earlier
// searches and is left as the last evaluated row set it. The web search
// opens the file read only; when it reads the file without its log and a
// writer may have changed the file meanwhile (Store::ConfirmRead), it
// writes nothing of that read and searches again, and fails with
// kChangedWhileRead only when that happens on every one of a few tries.
platform::Status RunSearch(const SearchRequest& request, SearchState* state,
                           const LineSink& sink, SearchReport* report);

// The steps every search kind shares.
//
// PrepareSearch checks the search text (kExpressionTooComplex,
// kSearchWordTooLong) and sets report->SearchWords and report->query, in the
// word order of the desktop or the web search as `request.page.web` says.
platform::Status PrepareSearch(const SearchRequest& request, SearchReport* report);

// What a search makes of one read of the open index. When `confirm_first`,
// nothing of the read may reach the visitor before ReadIndexWhole returns.
using IndexRead = std::function<platform::Status(platform::IndexStore& store, bool confirm_first)>;

// Opens the index of `request` (read only for the web search), runs `read`
// on it and closes it. When the store says the read was not whole, *state
// and the report's counts are put back and the index is read again; after a
// few such tries the confirmation's failure is returned. Otherwise the
// open's failure, or ok with the read's own outcome in *read_status.
platform::Status ReadIndexWhole(const SearchRequest& request, SearchState* state,
                                SearchReport* report, const IndexRead& read,
                                platform::Status* read_status);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_SEARCH_H_
