#include "indexer/core/index_run_reader.h"

#include <unordered_set>
#include <utility>

#include "common/schema.h"
#include "indexer/core/document_lines.h"
#include "indexer/core/line_reader.h"
#include "indexer/core/line_rules.h"
#include "indexer/core/run_words.h"
#include "platform/ascii_text.h"

namespace quorvel {

std::size_t ReadPiece::Bytes() const {
  std::size_t bytes = sizeof(ReadPiece) + words.capacity();
  for (const LinkRecord& link : links) {
    bytes += sizeof(LinkRecord) + link.LinkUrl.capacity() + link.LinkSource.capacity();
  }
  return bytes;
}

DocumentReadAhead::DocumentReadAhead(
    std::shared_ptr<platform::FolderTree> tree, std::vector<std::string> run_list,
    const modQuorvel& rules, std::shared_ptr<const RecordedFiles> recorded,
    ReadAheadOptions options)
    : tree_(std::move(tree)),
      owned_run_list_(std::move(run_list)),
      run_list_(owned_run_list_),
      rules_(rules),
      recorded_(std::move(recorded)),
      options_(options),
      queue_(run_list_.size(), options.bounds) {
  StartWorkers();
}

DocumentReadAhead::DocumentReadAhead(
    std::shared_ptr<platform::FolderTree> tree, const std::vector<std::string>* run_list,
    const modQuorvel& rules, std::shared_ptr<const RecordedFiles> recorded,
    ReadAheadOptions options)
    : tree_(std::move(tree)),
      run_list_(*run_list),
      rules_(rules),
      recorded_(std::move(recorded)),
      options_(options),
      queue_(run_list_.size(), options.bounds) {
  StartWorkers();
}

void DocumentReadAhead::StartWorkers() {
  const int workers = std::max(1, options_.workers);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

DocumentReadAhead::~DocumentReadAhead() {
  queue_.Cancel();
  for (std::thread& worker : workers_) worker.join();
}

bool DocumentReadAhead::SameRules(const modQuorvel& settings) const {
  return settings.ExtensionCount == rules_.ExtensionCount &&
         settings.ExtensionList == rules_.ExtensionList &&
         settings.IgnoredFileCount == rules_.IgnoredFileCount &&
         settings.IgnoredFileList == rules_.IgnoredFileList && settings.http == rules_.http;
}

void DocumentReadAhead::Work() {
  // Entries settled without reading are held back and handed in a few at a
  // time, and while they come one after the other, claimed in growing runs:
  // both cost a lock that the other workers and the writer wait for. A
  // document read ends the run's growth, so documents are still shared out
  // one by one.
  using Queue = OrderedPieceQueue<ReadPiece>;
  std::vector<Queue::HeldEntry> held;
  std::size_t first = 0, count = 0, most = 1;
  while (queue_.ClaimRun(&first, &count, most, &held)) {
    for (std::size_t position = first; position < first + count; ++position) {
      bool settled = false;
      if (!ReadEntry(position, &held, &settled)) return;
      most = settled ? std::min(most * 2, Queue::kMostHeld) : 1;
    }
  }
}

bool DocumentReadAhead::ReadEntry(std::size_t position,
                                  std::vector<OrderedPieceQueue<ReadPiece>::HeldEntry>* held,
                                  bool* settled_here) {
  const std::string& path = run_list_[position];
  ReadPiece piece;
  // An entry that is not read is its one piece.
  const auto settled = [&] {
    const std::size_t bytes = piece.Bytes();
    held->push_back({position, std::move(piece), bytes});
    *settled_here = true;
    return true;
  };
  const auto hand_in = [&](bool last) {
    const std::size_t bytes = piece.Bytes();
    ReadPiece next;
    next.fate = piece.fate;
    next.file = piece.file;
    next.size_unchecked = piece.size_unchecked;
    const bool pushed = queue_.Push(position, std::move(piece), bytes, last);
    piece = std::move(next);
    return pushed;
  };
  platform::Status unmeasured;
  piece.fate = PlanEntry(
      path, rules_, *options_.files,
      [&](const MeasuredFile& file, bool* must_read) {
        // Without recorded files the writer checks the entry as it comes.
        piece.size_unchecked = !recorded_;
        *must_read = !recorded_ || !recorded_->Unchanged(path, file);
        return platform::Status();
      },
      &piece.file, &unmeasured);
  if (piece.fate != EntryFate::kRead) return settled();
  // Reading may wait for the writer, which may wait for what is held.
  if (!queue_.HandIn(held)) return false;

  std::unique_ptr<platform::ReadableFile> file;
  piece.status = tree_->OpenLineSource(path, &file);
  if (!piece.status.ok()) return hand_in(true);
  LineReader reader;
  (void)reader.Open(std::move(file));
  // Words compare as the writer compares them (FoldRunWord).
  std::unordered_set<std::string> seen;
  std::string folded;
  std::string text;  // a line converted to UTF-8
  std::size_t link_bytes = 0;
  // A line of many megabytes is handed in as it is cut.
  const auto hand_in_full = [&] {
    if (piece.words.size() + link_bytes < options_.piece_bytes) return true;
    link_bytes = 0;
    return hand_in(false);
  };
  const bool read = WalkDocumentLines(
      reader, rules_.http, rules_.LetterRule,
      [&](std::string_view line) {
        piece.links.push_back({ExtractHttpLink(line), path});
        link_bytes += piece.links.back().LinkUrl.size();
        return true;
      },
      [&](std::string_view word) {
        FoldRunWord(rules_.LetterRule, word, &folded);
        if (seen.size() >= options_.remembered_words) seen.clear();
        if (!seen.insert(folded).second) return true;
        piece.words.append(word);
        piece.words.push_back(' ');
        return hand_in_full();
      },
      hand_in_full);
  if (!read) return false;
  piece.status = reader.status();
  return hand_in(true);
}

}  // namespace quorvel
