/*
 * Answers one paged search by ranking first and reading documents afterwards. A single pass over
 * the crosstab scores each qualifying row by how many of the counted search words it hits, and
 * PageSelection holds back just the rows that can still matter. The headings it yields are then
 * completed with link, title, size, time and context while the index is still open to the
 * callback. The page is written last, from plain facts and rows, so a failure in selection or
 * lookup returns its status before the sink receives a line.
 */
#include "common/result_pages_search.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/document_titles.h"
#include "common/result_pages.h"
#include "common/search_criteria.h"
#include "common/url_paths.h"
#include "platform/file_system.h"
#include "platform/index/index_store.h"

namespace quorvel {
namespace {

using platform::Status;

// Bit w of block w / 64 for each search word that counts towards a row's
// score: every word but the "-" words.
RowEvaluator::Hits ScoringWords(const std::vector<std::string>& SearchWords, std::size_t blocks,
                                std::size_t* count) {
  // The caller must pass enough blocks for all the words, since the index w / 64 is not checked.
  // With 70 words two blocks are needed: word 69 is bit 5 of block 1.
  RowEvaluator::Hits scoring(blocks, 0);
  *count = 0;
  for (std::size_t w = 0; w < SearchWords.size(); ++w) {
    // The word keeps its number although its bit stays 0, so the bits still line up with the
    // evaluator's hits. For "a", "-b", "c" bits 0 and 2 are set and the count is 2.
    if (!SearchWords[w].empty() && SearchWords[w][0] == '-') continue;
    scoring[w / 64] |= std::uint64_t{1} << (w % 64);
    ++*count;
  }
  return scoring;
}

// Counts distinct words, not occurrences: hits 111 against scoring 101 (binary) give 2, however
// often each word occurs in the row.
std::size_t ScoreOf(const RowEvaluator::Hits& hits, const RowEvaluator::Hits& scoring) {
  std::size_t score = 0;
  for (std::size_t b = 0; b < hits.size() && b < scoring.size(); ++b)
    score += static_cast<std::size_t>(std::popcount(hits[b] & scoring[b]));
  return score;
}

// Goes through the whole crosstab and keeps the page's rows in *selection.
Status SelectPage(const std::vector<std::string>& SearchWords, platform::LetterRule letters,
                  platform::Crosstab* crosstab, SearchState* state, PageSelection* selection,
                  SearchReport* report) {
  RowEvaluator evaluator(SearchWords, letters);
  std::size_t scoring_count = 0;
  const RowEvaluator::Hits scoring = ScoringWords(SearchWords, evaluator.Blocks(), &scoring_count);
  const bool testable = evaluator.WordsTestable();
  // The evaluator is offered to the crosstab only when the words are testable. If UseMarks
  // declines, the loop below marks each row's values itself.
  const bool by_hits =
      testable && crosstab->UseMarks(
                      [&evaluator](const std::string& value, platform::Crosstab::ValueMarks* marks) {
                        evaluator.Mark(value, marks);
                      },
                      evaluator.Blocks());
  RowEvaluator::Hits row_hits(evaluator.Blocks()), value_hits(evaluator.Blocks());
  while (!crosstab->AtEnd()) {
    bool qualifies = false;
    Status status;
    if (by_hits) {
      row_hits = crosstab->RowMarks();
    } else if (testable) {
      // Both block lists are reused, so they are cleared before use; otherwise hits would leak in
      // from the previous row or value. A row hits a word as soon as one of its values does.
      std::fill(row_hits.begin(), row_hits.end(), 0);
      for (const std::string& value : crosstab->RowValues()) {
        std::fill(value_hits.begin(), value_hits.end(), 0);
        evaluator.Mark(value, &value_hits);
        for (std::size_t b = 0; b < row_hits.size(); ++b) row_hits[b] |= value_hits[b];
      }
    } else {
      // An empty search word: the evaluation reports it.
      status = evaluator.Qualifies(crosstab->RowValues(), state, &qualifies);
      if (!status.ok()) return status;
    }
    status = evaluator.QualifiesByHits(row_hits, state, &qualifies);
    if (!status.ok()) return status;
    ++report->rows;
    if (qualifies) {
      // The cap keeps the score within what PageSelection::Add requires: RunPagedSearch creates
      // the selection with scoring_count + 1 levels, for scores 0 to scoring_count.
      selection->Add(std::min(ScoreOf(row_hits, scoring), scoring_count), crosstab->RowHeading());
      ++report->listed;
    }
    status = crosstab->MoveNext();
    if (!status.ok()) return status;
  }
  return Status();
}

// The context line of the document `bestand`, read through `tree`, from at
// most `budget` bytes of it; none when it cannot be read or holds no term.
std::optional<std::string> ReadContext(platform::FolderTree& tree, const std::string& bestand,
                                       const ContextFinder& finder, std::size_t budget) {
  if (IsWebAddress(bestand)) return std::nullopt;
  std::unique_ptr<platform::ReadableFile> file;
  if (!tree.OpenLineSource(bestand, &file).ok()) return std::nullopt;
  VisibleText visible(IsPlainTextDocument(bestand));
  std::string pending;
  std::size_t read = 0;
  char buffer[16384];
  for (;;) {
    std::size_t got = 0;
    // Reading ends at the budget, at a failed read or at the end of the file. What has arrived by
    // then is still searched.
    const bool more = read < budget &&
                      file->Read(buffer, std::min(sizeof buffer, budget - read), &got).ok() &&
                      got > 0;
    read += got;
    pending.append(buffer, got);
    std::size_t start = 0;
    // A "\r\n" pair gives an extra empty line, which holds no term. Each line must go through
    // `visible` once and in order, because it carries open tags and comments over to the next.
    for (std::size_t end; (end = pending.find_first_of("\r\n", start)) != std::string::npos;
         start = end + 1) {
      const std::string line = visible.Line(std::string_view(pending).substr(start, end - start));
      if (auto context = finder.Line(line)) return context;
    }
    // Keeps just the unfinished last line, so a line split between two reads is put together
    // before it is searched.
    pending.erase(0, start);
    if (!more) break;
  }
  // The rest is a last line without a line end, or one cut off by the budget.
  return finder.Line(visible.Line(pending));
}

// The page's rows, looked up one by one.
Status LookUpRows(platform::IndexStore& database, const std::vector<std::string>& headings,
                  const std::vector<std::string>& SearchWords, const ResultPageSettings& settings,
                  std::vector<ResultPageRow>* rows) {
  StoredDocuments stored(database);
  const std::unique_ptr<platform::FolderTree> tree =
      platform::FileSystem::Default().OpenFolderTree(settings.text);
  const platform::LetterRule letters = database.letters();
  const ContextFinder finder(ContextTerms(SearchWords), letters);
  // Shares the page's allowance among its rows, within limits: 10 rows get the ceiling of 256 KiB
  // each, 100 rows get 41943 bytes, and 1000 rows are raised to the floor of 16 KiB. The inner max
  // avoids dividing by zero on a page without rows.
  const std::size_t budget =
      std::clamp(kPageContextSearchBytes / std::max<std::size_t>(1, headings.size()),
                 kMinContextSearchBytes, kContextSearchBytes);
  std::string link;
  for (const std::string& bestand : headings) {
    ResultPageRow row;
    Status status = LinkRow(bestand, settings.http, settings.text, &link);
    if (!status.ok()) return status;
    std::string label;
    SplitLinkRow(link, &row.href, &label);
    row.address = row.href;
    StoredDocument facts;
    status = stored.Read(bestand, &facts);
    if (!status.ok()) return status;
    row.title = facts.title;
    if (letters == platform::LetterRule::kUnicode) {
      // The page is UTF-8 then; a title of a Windows-1252 document is read as such.
      std::string converted;
      // The result is copied into a new string before row.title is replaced, while `converted`
      // still exists.
      row.title = std::string(platform::DocumentTextUtf8(row.title, &converted));
    }
    row.size = facts.size;
    std::optional<std::int64_t> time;
    bool kept = false;
    // A failed time lookup just leaves the row without a date, whereas a failed link or
    // stored-document read above ends the whole search.
    if (database.DocumentTime(bestand, &time, &kept).ok() && kept) row.modified_ns = time;
    row.context = ReadContext(*tree, bestand, finder, budget);
    rows->push_back(std::move(row));
  }
  return Status();
}

}  // namespace

Status RunPagedSearch(const PagedSearchRequest& request, SearchState* state, const LineSink& sink,
                      SearchReport* report) {
  SearchReport own_report;
  if (report == nullptr) report = &own_report;
  *report = SearchReport();
  const SearchRequest& search = request.search;
  Status status = PrepareSearch(search, report);
  if (!status.ok()) return status;
  // Just the count is wanted here, to size the selection before any row is seen. The block number
  // is rounded up, so 65 words take 2 blocks.
  std::size_t scoring_count = 0;
  (void)ScoringWords(report->SearchWords, (report->SearchWords.size() + 63) / 64, &scoring_count);

  std::optional<PageSelection> selection;
  std::vector<ResultPageRow> rows;
  Status read_status;
  status = ReadIndexWhole(
      search, state, report,
      [&](platform::IndexStore& database, bool) {
        // Nothing is written before the whole page is ready.
        selection.emplace(request.page_size, request.page, scoring_count + 1);
        // Together with emplace this drops whatever an earlier call of the callback left behind.
        rows.clear();
        std::unique_ptr<platform::Crosstab> crosstab;
        Status read = database.OpenCrosstab(report->query, &crosstab);
        if (read.ok()) {
          read = SelectPage(report->SearchWords, database.letters(), crosstab.get(), state,
                            &*selection, report);
        }
        // The crosstab is released before the same database is used for the row lookups, also when
        // the pass failed.
        crosstab.reset();
        if (!read.ok()) return read;
        return LookUpRows(database, selection->Rows(), report->SearchWords, search.page, &rows);
      },
      &read_status);
  if (!status.ok()) return status;
  // Both statuses must be ok before `selection` is dereferenced, as it stays empty until the
  // callback has run.
  if (!read_status.ok()) return read_status;
  // The page number comes from the selection, not the request: with 25 hits, 10 to a page and page
  // 9 asked for, page is 3 and first_rank is 20.
  ResultPageFacts facts;
  facts.SearchWords = report->SearchWords;
  facts.total = selection->total();
  facts.page = selection->page();
  facts.pages = selection->pages();
  facts.first_rank = selection->first_rank();
  facts.page_size = request.page_size;
  return WriteResultPages(facts, rows, search.page, sink);
}

}  // namespace quorvel
