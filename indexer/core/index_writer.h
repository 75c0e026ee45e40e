// Writes a run's rows: the (word, document) pairs of table `index`, the
// recorded sizes of table `inhoud`, and the lookups against the ignore list
// (table `verbodenwoord`), all on the run's connection.
//
// Pairs of the document being written wait in memory and go in by one
// statement per batch, in the order they were met (so in the rowid order
// that adding them one by one gives); a pair written outside a document
// goes in at once.
//
// The lookups are cheap because they are cached, with the results the
// per-word queries would give:
// - The pairs already stored for a document are read once, through the
//   `bestand` index, when the document (or, for fetched pages, a new
//   reference) comes up; a word is then looked up in memory, and each new
//   pair is added to the cache as it is written.
// - The ignore list is held in memory and read again whenever it can have
//   changed: after NoteIgnoreListChanged (this process wrote it) or when its
//   row count or highest row id differs from what was read (another window or
//   connection wrote it). That check runs once per document.
// Words compare as the database compares them: letters A to Z without regard
// to case, every other byte exactly; under the letters rule "unicode" by
// their keys (platform/unicode_words.h).
//
// A document is written in one transaction: its pairs and its `inhoud` row
// go in together, so `index` never holds pairs of a document whose size was
// not recorded. A document read again (it changed) has its earlier pairs
// deleted in that same transaction, so no reader ever sees it half replaced.
// The transactions of several documents are committed together, as one
// batch (Database::BeginBatch), once the batch is older than the commit
// interval (a commit per document costs far more than the document's own
// rows on a small site), and whenever CommitBatch is called: by the run
// while it waits for the next document, and at the end of the reading. A
// crash thus loses the documents of the open batch, whose sizes were not
// recorded either, so the next run reads them again; readers see progress
// at least once per interval (and after each document longer than that). Beside its
// size, the modification time of its file is recorded with its pairs (see
// recorded_files.h).
//
// A run that fills an empty index (a new database, or one emptied by the
// `table` option) writes as a bulk load: between StartReading and
// FinishReading the word index and the word counts are deferred
// (IndexStore::DeferWordIndexes) and built once at the end, so each commit
// writes the pages of its own document and not pages all over the word
// index. Every document still commits on its own; a crash meanwhile leaves
// the file to the next Open, which builds what was deferred.
#ifndef QUORVEL_INDEXER_CORE_INDEX_WRITER_H_
#define QUORVEL_INDEXER_CORE_INDEX_WRITER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "indexer/core/recorded_files.h"
#include "platform/index/index_store.h"
#include "platform/status.h"
#include "platform/unicode_words.h"

namespace quorvel {

// Tells every IndexWriter of this process that the ignore list was changed.
void NoteIgnoreListChanged();

class IndexWriter final {
 public:
  // `database` is not owned and must outlive the writer. The rows go in
  // through its statements, in batches; a table cursor on `index` of the same
  // connection (the run's rsIndex) sees them once they are in. Documents
  // are measured and read through `files`.
  explicit IndexWriter(platform::IndexStore* database,
                       platform::FileSystem& files = platform::FileSystem::Default());
  ~IndexWriter();
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;

  platform::IndexStore& database() const { return *database_; }

  // The rule by which words are compared (FoldRunWord): the letters a to z
  // until a run settles another. REQUIRES (SetLetters): no document open
  // and no pair waiting, as at the start of a run.
  platform::LetterRule letters() const { return letters_; }
  void SetLetters(platform::LetterRule letters);
  platform::FileSystem& files() const { return *files_; }

  // Reads the ignore list (the run's rsVerboden opens). On failure the list
  // is empty and is read again at the next lookup.
  platform::Status OpenIgnoreList();
  // Forgets the ignore list (rsVerboden closes).
  void CloseIgnoreList();
  // True when `word` equals an entry of the ignore list.
  bool IsForbiddenWord(std::string_view word);

  // Adds the pair (word, bestand) unless the word has fewer than three
  // characters or the pair is stored already. Inside a document (between
  // BeginDocument and CommitDocument, bestand the document's path) the pair
  // may wait for the next batch, so a refusal of the database (a full disk)
  // can come from a later call or from CommitDocument; either way the
  // document must then be abandoned. Outside a document the cache is left
  // as it was on failure.
  platform::Status WriteWord(std::string_view word, const std::string& bestand);

  // The check of table `inhoud` and the recorded time. Sets *must_read when
  // `path` is new or its size or time differs from the recorded one (see
  // RecordedFiles::Unchanged), and *file to what it is now. A file that
  // cannot be measured (vanished) fails; it is not to be read. Nothing is
  // recorded here: CommitDocument records both once the document has been
  // read.
  platform::Status IsNewOrChangedFile(const std::string& path, MeasuredFile* file,
                                      bool* must_read);

  // The check of IsNewOrChangedFile for a `file` already measured.
  platform::Status IsChangedFile(const std::string& path, const MeasuredFile& file,
                                 bool* must_read);

  // Starts a run over the documents. The recorded sizes are read once, so
  // that each IsNewOrChangedFile until FinishReading costs one file-system
  // call and no query (sizes this writer commits meanwhile are kept up to
  // date). From the next BeginDocument on, the documents may be written as
  // a bulk load: the first of them defers the word indexes if table `index`
  // holds no rows then (and no other connection is bulk loading the file).
  void StartReading();
  // Ends the run: builds the deferred word indexes, in one statement each.
  // On failure they stay deferred until the database is closed or opened
  // again, which tries again; searches meanwhile walk the rows.
  platform::Status FinishReading();
  // Between StartReading and FinishReading: the recorded sizes and times
  // read then (kept up to date with the commits since); nullptr when they
  // could not be read. What is returned stays as it is: a commit after it
  // updates a copy of its own.
  std::shared_ptr<const RecordedFiles> Recorded() const { return run_files_; }

  // Starts the transaction of one document: deletes the pairs stored for it
  // before (it is read anew) and, when it may have changed, reads the
  // ignore list again.
  platform::Status BeginDocument(const std::string& path);
  // Records the size and the time of `file` for `path` and ends the
  // document's transaction; the batch it belongs to is committed when it is
  // older than the commit interval. On failure the document's rows are
  // rolled back, and when the failure is the batch's commit, those of the
  // documents before it in the batch too (the reading is to end then: the
  // failure is the database's).
  platform::Status CommitDocument(const std::string& path, const MeasuredFile& file);
  // Commits the documents stored since the last commit, if any; inside a
  // document it does nothing. Code that lets another connection write
  // between two documents (the window's events) calls it first: the open
  // batch holds the write lock. A failed commit stays the writer's answer:
  // every later CommitBatch and BeginDocument return it, so the reading
  // ends at the database's refusal however the failure was first met, until
  // the next StartReading.
  platform::Status CommitBatch();

  // How long a batch stays open at most between two documents: 0 commits
  // every document on its own. Default kCommitInterval.
  static constexpr std::chrono::milliseconds kCommitInterval{200};
  void SetCommitInterval(std::chrono::steady_clock::duration interval) {
    commit_interval_ = interval;
  }

  // Drops, in one transaction, every document recorded in `inhoud` for
  // which `vanished` is true: its pairs, its time and its `inhoud` row.
  // *dropped counts them. On failure nothing is dropped.
  platform::Status DropDocuments(const std::function<bool(const std::string& path)>& vanished,
                                 std::size_t* dropped);
  // Rolls back the document's rows (it could not be read).
  void AbandonDocument();

 private:
  platform::Status LoadPairs(const std::string& bestand);
  // Adds the waiting pairs of the document, in batches.
  platform::Status FlushPairs();
  // Reads every recorded size and time into run_files_.
  platform::Status LoadRunFiles();
  platform::Status LoadIgnoreList();
  bool IgnoreListMayHaveChanged();
  platform::Status OpenInhoud();
  void ForgetPairs();

  platform::IndexStore* database_;
  platform::FileSystem* files_;
  std::unique_ptr<platform::Recordset> inhoud_;  // table cursor on `inhoud`, index `bestand`

  bool in_document_ = false;
  std::chrono::steady_clock::duration commit_interval_ = kCommitInterval;
  // When the open batch began; empty when none is open.
  std::optional<std::chrono::steady_clock::time_point> batch_since_;
  std::size_t batch_documents_ = 0;  // committed into the open batch
  platform::Status batch_failure_;   // the first failed commit of a batch
  // Between StartReading and the first BeginDocument after it.
  bool bulk_load_pending_ = false;
  // During a run: `inhoud` and the times as path -> recorded file; shared
  // with the readers of Recorded until the next commit.
  std::shared_ptr<RecordedFiles> run_files_;

  // Pairs of one reference, words folded to lower case.
  std::optional<std::string> pairs_of_;
  std::unordered_set<std::string> pairs_;
  // Words of the document (the reference pairs_of_) not yet added, as met.
  std::vector<std::string> waiting_;

  // The ignore list, folded; loaded says whether it holds the table.
  bool ignore_loaded_ = false;
  std::unordered_set<std::string> ignored_;
  std::uint64_t ignore_generation_ = 0;
  long long ignore_rows_ = -1;
  long long ignore_max_rowid_ = -1;

  std::string scratch_;  // folded word of the current lookup
  platform::LetterRule letters_ = platform::LetterRule::kAsciiLetters;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_WRITER_H_
