// Reads the documents of a run list ahead of the run's writer, on worker
// threads of its own: each entry is tested against the extension and
// ignored-file lists and its recorded size, and a document to be read is
// read line by line and cut into words and links, which reach the writer in
// pieces through an OrderedPieceQueue, in run-list order.
//
// The workers touch no database, no window and nothing of Qt: they work from
// copies of the reading rules and the recorded sizes made when the reading
// starts. What depends on the database as it is at the moment of writing
// (the ignore list, the pairs already stored) is left to the writer.
#ifndef QUORVEL_INDEXER_CORE_INDEX_RUN_READER_H_
#define QUORVEL_INDEXER_CORE_INDEX_RUN_READER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "indexer/core/index_run_queue.h"
#include "indexer/core/link_record.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/recorded_files.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

// What a worker found for an entry of the run list.
enum class EntryFate {
  kPassedOver,  // extension not listed, or the name is ignored
  kUnmeasured,  // it could not be measured (vanished)
  kUnchanged,   // its size and time are the recorded ones: not read
  kRead,        // read (or tried): its pieces carry the words
};

// Settles the entry `path` of a run list as far as it can be before it is
// read, for whichever reads it: one that `rules` do not list is passed
// over; one that cannot be measured is kUnmeasured, with the failure in
// *failure; then `is_changed(file, &must_read)`, which returns a Status,
// says whether it must be read: kUnchanged when not and kUnmeasured, with
// its failure, when it cannot tell; otherwise it is kRead. *file is the
// file as measured.
template <typename ChangeCheck>
EntryFate PlanEntry(const std::string& path, const modQuorvel& rules,
                    platform::FileSystem& files, ChangeCheck&& is_changed, MeasuredFile* file,
                    platform::Status* failure) {
  if (!rules.HasListedExtension(path) || rules.IsIgnoredFile(path)) return EntryFate::kPassedOver;
  bool must_read = false;
  *failure = MeasureFile(path, file, files);
  if (failure->ok()) *failure = is_changed(*file, &must_read);
  if (!failure->ok()) return EntryFate::kUnmeasured;
  return must_read ? EntryFate::kRead : EntryFate::kUnchanged;
}

// One piece of an entry. An entry that is read comes in one or more pieces:
// words and links in the order met, and on the last one the outcome.
struct ReadPiece {
  EntryFate fate = EntryFate::kPassedOver;  // the same on every piece of an entry
  MeasuredFile file;                        // as measured (kUnchanged, kRead)
  // kRead without recorded files to compare with: the writer decides
  // whether it had to be read.
  bool size_unchecked = false;
  // Words of three letters or more, each followed by one blank, with their
  // letter case as written. A word comes once per document as far as the
  // reader remembers (it forgets when a document has very many words); the
  // writer keeps the pairs unique in any case.
  std::string words;
  std::vector<LinkRecord> links;
  // On the last piece of kRead: why the document could not be opened or read
  // to its end; then nothing of it is to be kept.
  platform::Status status;

  // What the piece holds, for the queue's bound.
  std::size_t Bytes() const;
};

struct ReadAheadOptions {
  // A run with nothing changed does little but measure each file, and one
  // measurement waits for the file system: four workers measure a site
  // about as fast as a walk of its folders, two took twice as long.
  int workers = 4;
  ReadAheadBounds bounds;
  // A piece is handed in once its words reach this many bytes.
  std::size_t piece_bytes = 64 * 1024;
  // Distinct words a reader keeps in mind per document, so as to hand in
  // each once; past that it forgets them and starts again. Only duplicates
  // come of it, never a wrong pair.
  std::size_t remembered_words = 1 << 16;
  // What the documents are measured with (they are opened through the tree).
  platform::FileSystem* files = &platform::FileSystem::Default();
};

class DocumentReadAhead final {
 public:
  // Starts the workers on `run_list` (copied), which read with the rules of
  // `rules` (extension list, ignored files, own address) as they are now.
  // Documents are opened through `tree`, the run's root folder, so only
  // regular files below it are read. `recorded` are the sizes and times
  // recorded when the documents were last read; without them every listed
  // document is read and marked size_unchecked.
  DocumentReadAhead(std::shared_ptr<platform::FolderTree> tree, std::vector<std::string> run_list,
                    const modQuorvel& rules, std::shared_ptr<const RecordedFiles> recorded,
                    ReadAheadOptions options = ReadAheadOptions());
  // The same on the caller's `run_list`, not copied: a run of many files
  // holds its paths once less. REQUIRES: *run_list outlives the read-ahead
  // and stays as it is.
  DocumentReadAhead(std::shared_ptr<platform::FolderTree> tree,
                    const std::vector<std::string>* run_list, const modQuorvel& rules,
                    std::shared_ptr<const RecordedFiles> recorded,
                    ReadAheadOptions options = ReadAheadOptions());
  // Stops the workers and waits for them.
  ~DocumentReadAhead();
  DocumentReadAhead(const DocumentReadAhead&) = delete;
  DocumentReadAhead& operator=(const DocumentReadAhead&) = delete;

  using Taken = OrderedPieceQueue<ReadPiece>::Taken;
  using TakenPiece = OrderedPieceQueue<ReadPiece>::TakenPiece;
  // The next piece, in run-list order (see OrderedPieceQueue::Take).
  Taken Take(TakenPiece* taken, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return queue_.Take(taken, timeout);
  }

  // True when `settings` read as the rules the workers were given: the
  // same extension and ignored-file lists and own address.
  bool SameRules(const modQuorvel& settings) const;

  std::size_t peak_bytes() const { return queue_.peak_bytes(); }

 private:
  void StartWorkers();
  void Work();
  // Reads entry `position` and hands in its pieces, or, when it is settled
  // without reading, adds it to *held and sets *settled; false when
  // cancelled.
  bool ReadEntry(std::size_t position, std::vector<OrderedPieceQueue<ReadPiece>::HeldEntry>* held,
                 bool* settled);

  const std::shared_ptr<platform::FolderTree> tree_;
  const std::vector<std::string> owned_run_list_;  // empty when borrowed
  const std::vector<std::string>& run_list_;
  const modQuorvel rules_;
  const std::shared_ptr<const RecordedFiles> recorded_;
  const ReadAheadOptions options_;
  OrderedPieceQueue<ReadPiece> queue_;
  std::vector<std::thread> workers_;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_RUN_READER_H_
