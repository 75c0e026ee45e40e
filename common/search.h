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

#include <string>
#include <vector>

#include "common/result_page.h"
#include "common/row_evaluation.h"
#include "common/search_words.h"
#include "platform/records.h"
#include "platform/status.h"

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

}  // namespace quorvel

#endif  // QUORVEL_COMMON_SEARCH_H_
