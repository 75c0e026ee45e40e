// RunSearch lives apart from the page writing so that a program or test that
// only writes pages does not link the database engine.
#include "common/search.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/held_lines.h"
#include "common/search_criteria.h"
#include "platform/store_factory.h"

namespace quorvel {

namespace {

// Reads of a file without its log, each overlapped by a writer, before the
// search gives up (kChangedWhileRead): the writer that overlaps one keeps
// its log, so the next read uses it.
constexpr int kSearchReadAttempts = 3;

}  // namespace

platform::Status PrepareSearch(const SearchRequest& request, SearchReport* report) {
  // Counted before anything is cut or built: a text of too many words, or
  // of too long a word, costs no more than its own bytes.
  platform::Status status = CheckSearchWordCount(request.search_text);
  if (status.ok()) status = CheckSearchWordLength(request.search_text);
  if (!status.ok()) return status;

  const bool web = request.page.web.has_value();
  const std::string criteria =
      MaakSQLString(request.search_text, web ? WordOrder::kTyped : WordOrder::kDesktop,
                    web && request.page.web->exact_match, &report->SearchWords);
  report->query = CrosstabQuery(criteria);
  return platform::Status();
}

platform::Status ReadIndexWhole(const SearchRequest& request, SearchState* state,
                                SearchReport* report, const IndexRead& read,
                                platform::Status* read_status) {
  // The web search only ever reads, under an account that may do no more.
  // A file read without its log is read again when a writer may have
  // changed it meanwhile; the page waits until the read is confirmed.
  const bool web = request.page.web.has_value();
  const SearchState initial_state = *state;
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<platform::IndexStore> database;
    platform::Status status = platform::OpenIndexStore(
        request.database_file, &database,
        web ? platform::OpenMode::kReadOnly : platform::OpenMode::kShared);
    if (!status.ok()) return status;
    *read_status = read(*database, database->ReadNeedsConfirming());
    const platform::Status confirmed = database->ConfirmRead();
    // The search only read: a failing close loses nothing and is not reported.
    (void)database->Close();
    if (confirmed.ok()) return platform::Status();
    if (attempt == kSearchReadAttempts) return confirmed;
    *state = initial_state;
    report->rows = 0;
    report->listed = 0;
  }
}

platform::Status RunSearch(const SearchRequest& request, SearchState* state,
                           const LineSink& sink, SearchReport* report) {
  SearchReport own_report;
  if (report == nullptr) report = &own_report;
  *report = SearchReport();
  platform::Status status = PrepareSearch(request, report);
  if (!status.ok()) return status;

  std::optional<HeldLines> held;
  platform::Status read_status;
  status = ReadIndexWhole(
      request, state, report,
      [&](platform::IndexStore& database, bool confirm_first) {
        held.emplace();
        std::unique_ptr<platform::Crosstab> crosstab;
        platform::Status opened = database.OpenCrosstab(report->query, &crosstab);
        if (!opened.ok()) return opened;
        ResultPageSettings page = request.page;
        page.letters = database.letters();  // the index's rule, whatever the option says
        return WriteSearchResult(report->SearchWords, crosstab.get(), page, state,
                                 confirm_first ? held->Sink() : sink, report);
      },
      &read_status);
  if (!status.ok()) return status;
  if (held) {
    const platform::Status written = held->PassOn(sink);
    if (!written.ok()) return written;
  }
  return read_status;
}

}  // namespace quorvel
