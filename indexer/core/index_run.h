// The reading phase of a run and the work around it, without widgets:
// emptying the index tables, reading the run list's documents into the
// index, and adding words to the ignore list.
#ifndef QUORVEL_INDEXER_CORE_INDEX_RUN_H_
#define QUORVEL_INDEXER_CORE_INDEX_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "indexer/core/dialogs.h"
#include "indexer/core/index_run_reader.h"
#include "indexer/core/link_record.h"
#include "indexer/core/recorded_files.h"
#include "platform/index/index_store.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

class IndexWriter;
class modQuorvel;

// When `table` is -1: begins the replacement of the index on the run's
// connection `database` (Store::BeginReplacement) and empties tables
// `index` and `inhoud` inside it, so that every other connection goes on
// seeing the whole index until the run ends the replacement
// (EndReplacement), and a run that never gets there leaves it whole.
// Otherwise does nothing. On failure nothing has been deleted and no
// replacement is open.
platform::Status EmptyIndexTables(platform::IndexStore& database, std::int16_t table);

// Commits the replacement EmptyIndexTables began, when one is open. On
// failure it is rolled back: the index is the one before the run.
platform::Status EndReplacement(platform::IndexStore& database);

// At the end of a run over `root` (subfolders when `subdir` is -1): drops
// every document recorded in `inhoud` that the collection would list there
// (CollectionWouldList, a listed extension, not an ignored file) but which
// no longer exists as a file: its pairs, its time and its `inhoud` row, in
// one transaction. Documents from the link check (a web address) and those
// below other folders stay. When `root` cannot be listed (missing, not
// mounted) nothing is dropped. *dropped counts what was dropped. A path in
// `listed` (the run list the collection just gave) was there when the walk
// listed it, so it is not measured again: one deleted since goes at the
// next run.
platform::Status DropVanishedDocuments(const std::string& root, int subdir,
                                       const modQuorvel& settings, IndexWriter& writer,
                                       std::size_t* dropped,
                                       const std::vector<std::string>* listed = nullptr);

// Reads one document into the index under its path, in one transaction:
// lines that name another site (see line_rules.h) are appended to *links,
// the words of every other line not on the ignore list are stored in place
// of those it had, then the size and time of `file` (as measured before the
// reading) are recorded and the transaction committed. When the
// document cannot be opened or read, nothing of it is kept: no pairs, no
// size, no links; it is read again at the next run. The same holds when the
// database refuses one of its pairs (a full disk). The document is opened
// through `tree`, the run's root folder: only a regular file below it is read.
platform::Status ReadDocument(platform::FolderTree& tree, const std::string& path,
                              const MeasuredFile& file,
                              const std::string& http, IndexWriter& writer,
                              std::vector<LinkRecord>* links);

// Called before entry `position` (from 0) of `count` is handled; returns
// false to stop the reading (the window was closed).
using BeforeEntry = std::function<bool(std::size_t position, std::size_t count)>;

struct ReadSummary {
  std::size_t read = 0;       // documents read into the index
  std::size_t unchanged = 0;  // listed documents skipped: size and time as recorded
  std::size_t failed = 0;     // documents that vanished or could not be read or stored
  bool stopped = false;       // before_entry or while_waiting asked to stop
  // The first failure of the database (IsStoreFailure): the index cannot be
  // written (a read-only file, a full disk, a lock held past the busy wait),
  // and the reading ended at that document.
  platform::Status store_failure;
  // With ReadingOptions::end_replacement: how the commit of the replacement
  // ended (on failure it was rolled back).
  platform::Status replaced;
};

struct ReadingOptions {
  // Called again and again (every 20 ms) while the writer waits for the
  // next entry to be read ahead, between documents, with no transaction
  // open; returns false to stop the reading, as BeforeEntry does.
  std::function<bool()> while_waiting;
  // Runs `finish` (the end of the reading, which builds the word indexes a
  // bulk load deferred: seconds on a large index) and returns when it has
  // ended; the window runs it on a thread of its own and paints meanwhile.
  // `finish` uses the writer and its connection, which nothing else may use
  // until it has ended. Empty: it is run here.
  std::function<void(const std::function<void()>& finish)> run_finish;
  // The run writes nothing after the reading: a replacement open on the
  // writer's connection (EmptyIndexTables) is committed as part of
  // `finish`, unless the reading was stopped. Its commit writes out the whole
  // new index.
  bool end_replacement = false;
  ReadAheadOptions read_ahead;
};

// Goes through `run_list`, the files found below the folder `root`: each
// path with a listed extension, not on the ignored-files list and new or
// changed (in size or time) is read (ReadDocument, through one tree on
// `root`); a document that cannot be read is passed over and the run goes
// on, but the first failure of the database ends the reading
// (store_failure). Links found
// are appended to *links in the order found. Into an empty index the
// documents go as a bulk load (IndexWriter::StartReading), whose word
// indexes are built before this returns, also when stopped.
//
// The documents are read and cut ahead on worker threads
// (DocumentReadAhead); this thread is the one writer and stores them one by
// one in run-list order, each in its own transaction, with before_entry
// called before each entry as it comes up. The transactions are committed
// in batches (IndexWriter::CommitBatch): when a batch is older than the
// writer's interval, while the writer waits for the next entry, and before
// this returns, so a before_entry that lets another connection write must
// commit the batch first. What is stored is what reading
// them one after the other here would store: the ignore list and the pairs
// already stored are looked up as each document is written, and when the
// extension list, the ignored files or the own address change during the
// reading, the entries from then on are read here, by the rules as they are.
ReadSummary ReadDocuments(const std::string& root, const std::vector<std::string>& run_list,
                          const modQuorvel& settings,
                          IndexWriter& writer, const BeforeEntry& before_entry,
                          std::vector<LinkRecord>* links,
                          const ReadingOptions& options = ReadingOptions());

// Asks "Which word can be best forgotten?" again and again and adds each
// answer, exactly as typed, to the ignore list, until an empty answer or a
// cancel. *added counts the rows added. A database failure stops the asking
// and is returned; the rows added before it stay.
platform::Status AddIgnoredWords(platform::IndexStore& database, Dialogs& dialogs, int* added);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_RUN_H_
