// One search of the web search under the `pagesize` option: the result
// counted and ranked as its rows go by, and one page of it written
// (common/result_pages.h). Apart from the page writing so that what writes
// pages only does not link the database engine.
#ifndef QUORVEL_COMMON_RESULT_PAGES_SEARCH_H_
#define QUORVEL_COMMON_RESULT_PAGES_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "common/search.h"
#include "platform/status.h"

namespace quorvel {

struct PagedSearchRequest {
  SearchRequest search;  // REQUIRES: search.page.web set
  std::size_t page_size = 10;
  std::int64_t page = 1;  // as asked; one past the result gives the last page
};

// Runs the search of `request` as RunSearch does (the same word checks,
// words, criteria, rows that qualify, AndMode and read confirmation), but
// holds of the result only what one page needs: the rows rank by how many
// of the search words other than "-" words they hold, ties in `bestand`
// order, and only the page's rows are looked up (title, size and time from
// the index, the context line from the document's file, opened through a
// tree on the `text` folder so that no link leads out of the site; a
// document that cannot be read shows no context). Nothing is written to
// `sink` before the whole page is ready. *report (may be null) counts the
// rows evaluated and those that qualified.
platform::Status RunPagedSearch(const PagedSearchRequest& request, SearchState* state,
                                const LineSink& sink, SearchReport* report);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_RESULT_PAGES_SEARCH_H_
