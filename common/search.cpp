/*
 * Streams the result page to the sink while walking the crosstab once, front to back. One
 * evaluator judges the rows in crosstab order against the caller's state, since AndMode left by
 * one row can decide the next.
 */
#include "common/search.h"

#include <string>

namespace quorvel {

platform::Status WriteSearchResult(const std::vector<std::string>& SearchWords,
                                   platform::Crosstab* crosstab,
                                   const ResultPageSettings& settings, SearchState* state,
                                   const LineSink& sink, SearchReport* report) {
  SearchReport unused;
  // With no report, the counts go to a local that is dropped on return, so the loop needs no null
  // checks.
  if (report == nullptr) report = &unused;
  if (!settings.web) {
    platform::Status status = WritePageHead(settings.background, sink, settings.utf8);
    if (!status.ok()) return status;
  }
  platform::Status status = WriteResultHeading(SearchWords, settings, sink);
  if (!status.ok()) return status;

  // The loop below then runs zero times, and the page end still follows this row.
  if (crosstab->AtEnd()) {
    status = sink(kNoFilesFoundRow);
    if (!status.ok()) return status;
  }
  RowEvaluator evaluator(SearchWords, settings.letters);
  // A row's verdict needs only which search words have a hit in it; a
  // crosstab that can tell that from numbers spares the words' texts.
  const bool by_hits =
      evaluator.WordsTestable() &&
      crosstab->UseMarks([&evaluator](const std::string& value,
                                      platform::Crosstab::ValueMarks* marks) {
        evaluator.Mark(value, marks);
      },
                         evaluator.Blocks());
  std::string row;  // one buffer for every row
  while (!crosstab->AtEnd()) {
    bool qualifies = false;
    status = by_hits ? evaluator.QualifiesByHits(crosstab->RowMarks(), state, &qualifies)
                     : evaluator.Qualifies(crosstab->RowValues(), state, &qualifies);
    if (!status.ok()) return status;
    // Counted once judged, so a row whose evaluation fails is left out. Four matching documents
    // with one qualifying give rows 4, listed 1.
    ++report->rows;
    if (qualifies) {
      status = LinkRow(crosstab->RowHeading(), settings.http, settings.text, &row);
      if (!status.ok()) return status;
      status = sink(row);
      if (!status.ok()) return status;
      // Reached only after the sink took the link row.
      ++report->listed;
    }
    status = crosstab->MoveNext();
    if (!status.ok()) return status;
  }
  return WriteResultEnd(settings, sink);
}

}  // namespace quorvel
