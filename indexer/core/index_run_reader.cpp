#include "indexer/core/index_run_reader.h"

#include <unordered_set>
#include <utility>

#include "common/schema.h"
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
      run_list_(std::move(run_list)),
      rules_(rules),
      recorded_(std::move(recorded)),
      options_(options),
      queue_(run_list_.size(), options.bounds) {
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
  if (!rules_.HasListedExtension(path) || rules_.IsIgnoredFile(path)) return settled();

  if (!MeasureFile(path, &piece.file, *options_.files).ok()) {
    piece.fate = EntryFate::kUnmeasured;
    return settled();
  }
  if (recorded_) {
    if (recorded_->Unchanged(path, piece.file)) {
      piece.fate = EntryFate::kUnchanged;
      return settled();
    }
  } else {
    piece.size_unchecked = true;
  }
  piece.fate = EntryFate::kRead;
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
  bool cancelled = false;
  std::string_view line;
  while (!cancelled && reader.Next(&line)) {
    if (IsLinkLine(line, rules_.http)) {
      piece.links.push_back({ExtractHttpLink(line), path});
      link_bytes += piece.links.back().LinkUrl.size();
    } else {
      // A line of many megabytes is handed in as it is cut.
      CutLineWords(rules_.LetterRule, line, &text, [&](std::string_view word) {
        if (cancelled || word.size() < schema::kMinWordLength) return;
        FoldRunWord(rules_.LetterRule, word, &folded);
        if (seen.size() >= options_.remembered_words) seen.clear();
        if (!seen.insert(folded).second) return;
        piece.words.append(word);
        piece.words.push_back(' ');
        if (piece.words.size() + link_bytes >= options_.piece_bytes) {
          cancelled = !hand_in(false);
          link_bytes = 0;
        }
      });
    }
    if (!cancelled && piece.words.size() + link_bytes >= options_.piece_bytes) {
      cancelled = !hand_in(false);
      link_bytes = 0;
    }
  }
  if (cancelled) return false;
  piece.status = reader.status();
  return hand_in(true);
}

}  // namespace quorvel
