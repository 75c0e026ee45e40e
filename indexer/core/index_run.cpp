#include "indexer/core/index_run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/schema.h"
#include "platform/failure_numbers.h"
#include "indexer/core/document_collection.h"
#include "indexer/core/document_lines.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/line_reader.h"
#include "indexer/core/line_rules.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/run_failure.h"
#include "indexer/core/run_words.h"

namespace quorvel {

platform::Status EmptyIndexTables(platform::IndexStore& database, std::int16_t table) {
  if (table != -1) return platform::Status();
  platform::Status status = database.BeginReplacement();
  if (!status.ok()) return status;
  status = database.Execute("Delete * FROM index");
  if (status.ok()) status = database.Execute("Delete * FROM inhoud");
  if (!status.ok()) (void)database.RollbackReplacement();
  return status;
}

platform::Status EndReplacement(platform::IndexStore& database) {
  if (!database.ReplacementOpen()) return platform::Status();
  return database.CommitReplacement();
}

platform::Status DropVanishedDocuments(const std::string& root, int subdir,
                                       const modQuorvel& settings, IndexWriter& writer,
                                       std::size_t* dropped,
                                       const std::vector<std::string>* listed) {
  *dropped = 0;
  // A root that cannot be listed says nothing of what it holds.
  FolderEntries entries;
  if (!ListFolder(root, &entries, writer.files()).ok()) return platform::Status();
  std::unordered_set<std::string_view> seen;
  if (listed != nullptr) seen = {listed->begin(), listed->end()};
  return writer.DropDocuments(
      [&](const std::string& path) {
        if (seen.count(path) != 0 || !CollectionWouldList(root, subdir, path) ||
            !settings.HasListedExtension(path) || settings.IsIgnoredFile(path)) {
          return false;
        }
        platform::FileFacts facts;
        const platform::Status measured = writer.files().Measure(path, &facts);
        // Gone, or a folder in its place; one that cannot be looked at now
        // (no permission) may still be there.
        if (measured.ok()) return facts.kind == platform::EntryKind::kFolder;
        return measured.number() == platform::kFileNotFound ||
               measured.number() == platform::kPathNotFound;
      },
      dropped);
}

platform::Status ReadDocument(platform::FolderTree& tree, const std::string& path,
                              const MeasuredFile& file,
                              const std::string& http, IndexWriter& writer,
                              std::vector<LinkRecord>* links) {
  std::unique_ptr<platform::ReadableFile> source;
  platform::Status status = tree.OpenLineSource(path, &source);
  if (!status.ok()) return status;
  LineReader reader;
  (void)reader.Open(std::move(source));
  status = writer.BeginDocument(path);
  if (!status.ok()) return status;

  std::vector<LinkRecord> found;
  // A pair the database refuses (a full disk) would be missing for good if
  // the document were recorded as read, and a refusal may already have
  // rolled the transaction back, so that later rows would go in one by one
  // outside it. So the first refusal ends the document: nothing of it is
  // kept and it is read again at the next run.
  platform::Status refused;
  WalkDocumentLines(
      reader, http, writer.letters(),
      [&](std::string_view line) {
        found.push_back({ExtractHttpLink(line), path});
        return true;
      },
      [&](std::string_view word) {
        if (writer.IsForbiddenWord(word)) return true;
        refused = writer.WriteWord(word, path);
        return refused.ok();
      },
      [] { return true; });
  if (!refused.ok()) {
    writer.AbandonDocument();
    return refused;
  }
  if (!reader.status().ok()) {
    writer.AbandonDocument();
    return reader.status();
  }
  status = writer.CommitDocument(path, file);
  if (!status.ok()) return status;
  for (LinkRecord& link : found) links->push_back(std::move(link));
  return status;
}

namespace {

// Counts a document that was not stored; a failure of the database is kept
// as the one that ends the reading.
void CountFailed(const platform::Status& failure, ReadSummary* summary) {
  ++summary->failed;
  if (IsStoreFailure(failure) && summary->store_failure.ok()) summary->store_failure = failure;
}

// One entry read here, as the run read every entry before the workers came:
// by the rules of `settings` as they are now.
void ReadEntryHere(platform::FolderTree& tree, const std::string& path,
                   const modQuorvel& settings, IndexWriter& writer,
                   std::vector<LinkRecord>* links, ReadSummary* summary) {
  MeasuredFile file;
  platform::Status status;
  const auto is_changed = [&](const MeasuredFile& measured, bool* must_read) {
    return writer.IsChangedFile(path, measured, must_read);
  };
  switch (PlanEntry(path, settings, writer.files(), is_changed, &file, &status)) {
    case EntryFate::kPassedOver:
      return;
    case EntryFate::kUnmeasured:
      return CountFailed(status, summary);
    case EntryFate::kUnchanged:
      ++summary->unchanged;
      return;
    case EntryFate::kRead:
      status = ReadDocument(tree, path, file, settings.http, writer, links);
      if (status.ok()) {
        ++summary->read;
      } else {
        CountFailed(status, summary);
      }
      return;
  }
}

// Stores the words of `piece` (each followed by a blank) that are not on the
// ignore list under `path`; the first refusal of the database goes to
// *refused and ends the writing.
void WritePieceWords(const ReadPiece& piece, const std::string& path, IndexWriter& writer,
                     platform::Status* refused) {
  std::string_view words = piece.words;
  while (refused->ok() && !words.empty()) {
    const std::size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    words.remove_prefix(blank == std::string_view::npos ? words.size() : blank + 1);
    if (writer.IsForbiddenWord(word)) continue;
    platform::Status written = writer.WriteWord(word, path);
    if (!written.ok()) *refused = std::move(written);
  }
}

class EntryWriter {
 public:
  EntryWriter(DocumentReadAhead& ahead, IndexWriter& writer, std::vector<LinkRecord>* links,
              ReadSummary* summary)
      : ahead_(ahead), writer_(writer), links_(links), summary_(summary) {}

  // Stores the entry `path` whose first piece is *taken, taking its other
  // pieces as they come.
  void Write(const std::string& path, DocumentReadAhead::TakenPiece* taken) {
    const ReadPiece& first = taken->piece;
    switch (first.fate) {
      case EntryFate::kPassedOver:
        return Drain(taken);
      case EntryFate::kUnmeasured:
        ++summary_->failed;
        return Drain(taken);
      case EntryFate::kUnchanged:
        ++summary_->unchanged;
        return Drain(taken);
      case EntryFate::kRead:
        return WriteDocument(path, taken);
    }
  }

  // Takes what is left of the entry.
  void Drain(DocumentReadAhead::TakenPiece* taken) {
    while (!taken->last && ahead_.Take(taken) == DocumentReadAhead::Taken::kPiece) {
    }
  }

 private:
  void WriteDocument(const std::string& path, DocumentReadAhead::TakenPiece* taken) {
    // Not opened at all: nothing was begun, nothing is kept.
    if (taken->last && !taken->piece.status.ok()) {
      ++summary_->failed;
      return;
    }
    // The file as it was before it was read.
    const MeasuredFile file = taken->piece.file;
    if (taken->piece.size_unchecked) {
      MeasuredFile measured;
      bool must_read = false;
      const platform::Status measuring = writer_.IsNewOrChangedFile(path, &measured, &must_read);
      if (!measuring.ok()) {
        CountFailed(measuring, summary_);
        return Drain(taken);
      }
      if (!must_read) {
        ++summary_->unchanged;
        return Drain(taken);
      }
    }
    const platform::Status begun = writer_.BeginDocument(path);
    if (!begun.ok()) {
      CountFailed(begun, summary_);
      return Drain(taken);
    }
    // As in ReadDocument: the first refusal ends the document.
    platform::Status refused;
    std::vector<LinkRecord> found;
    for (;;) {
      if (refused.ok()) {
        WritePieceWords(taken->piece, path, writer_, &refused);
        for (LinkRecord& link : taken->piece.links) found.push_back(std::move(link));
      }
      if (taken->last) break;
      // Within the document's transaction: no window events meanwhile.
      if (ahead_.Take(taken) != DocumentReadAhead::Taken::kPiece) {
        refused = platform::Status::Failure(1, "reading " + path + " was stopped");
        break;
      }
    }
    if (!refused.ok() || !taken->piece.status.ok()) {
      writer_.AbandonDocument();
      CountFailed(refused.ok() ? taken->piece.status : refused, summary_);
      return;
    }
    const platform::Status committed = writer_.CommitDocument(path, file);
    if (!committed.ok()) {
      CountFailed(committed, summary_);
      return;
    }
    for (LinkRecord& link : found) links_->push_back(std::move(link));
    ++summary_->read;
  }

  DocumentReadAhead& ahead_;
  IndexWriter& writer_;
  std::vector<LinkRecord>* links_;
  ReadSummary* summary_;
};

}  // namespace

ReadSummary ReadDocuments(const std::string& root, const std::vector<std::string>& run_list,
                          const modQuorvel& settings, IndexWriter& writer,
                          const BeforeEntry& before_entry, std::vector<LinkRecord>* links,
                          const ReadingOptions& options) {
  ReadSummary summary;
  const std::size_t count = run_list.size();
  const std::shared_ptr<platform::FolderTree> tree = writer.files().OpenFolderTree(root);
  writer.StartReading();
  {
    ReadAheadOptions read_ahead = options.read_ahead;
    read_ahead.files = &writer.files();
    DocumentReadAhead ahead(tree, &run_list, settings, writer.Recorded(), read_ahead);
    EntryWriter entries(ahead, writer, links, &summary);
    constexpr std::chrono::milliseconds kWaitSlice(20);
    for (std::size_t position = 0;
         position < count && !summary.stopped && summary.store_failure.ok(); ++position) {
      if (before_entry && !before_entry(position, count)) {
        summary.stopped = true;
        break;
      }
      DocumentReadAhead::TakenPiece taken;
      DocumentReadAhead::Taken got = ahead.Take(&taken, kWaitSlice);
      if (got == DocumentReadAhead::Taken::kTimedOut) {
        // Nothing to store meanwhile: readers get what is stored so far.
        summary.store_failure = writer.CommitBatch();
        if (!summary.store_failure.ok()) break;
      }
      while (got == DocumentReadAhead::Taken::kTimedOut) {
        if (!options.while_waiting) {
          got = ahead.Take(&taken);
        } else if (!options.while_waiting()) {
          summary.stopped = true;
        } else {
          got = ahead.Take(&taken, kWaitSlice);
          continue;
        }
        break;
      }
      if (got != DocumentReadAhead::Taken::kPiece) break;
      const std::string& path = run_list[position];
      if (ahead.SameRules(settings)) {
        entries.Write(path, &taken);
      } else {
        entries.Drain(&taken);
        ReadEntryHere(*tree, path, settings, writer, links, &summary);
      }
    }
  }  // the workers stop here
  // The last documents, also when stopped; a refusal now is the run's
  // failure, as it would have been at their own commits.
  if (platform::Status committed = writer.CommitBatch();
      !committed.ok() && summary.store_failure.ok()) {
    summary.store_failure = std::move(committed);
  }
  // Also when stopped: the file is left whole. A failure leaves the word
  // indexes to the close or the next open of the database.
  const std::function<void()> finish = [&] {
    (void)writer.FinishReading();
    if (options.end_replacement && !summary.stopped) summary.replaced = EndReplacement(writer.database());
  };
  if (options.run_finish) {
    options.run_finish(finish);
  } else {
    finish();
  }
  return summary;
}

platform::Status AddIgnoredWords(platform::IndexStore& database, Dialogs& dialogs, int* added) {
  *added = 0;
  std::unique_ptr<platform::Recordset> verboden;
  platform::Status status = database.OpenRecordset(
      "SELECT * FROM verbodenwoord", platform::RecordsetType::kDynaset, {}, &verboden);
  if (!status.ok()) return status;
  for (;;) {
    const std::optional<std::string> answer = dialogs.Input("Which word can be best forgotten?");
    if (!answer || answer->empty()) return status;
    status = verboden->AddNew();
    if (status.ok()) status = verboden->SetField(schema::kNoway, *answer);
    if (status.ok()) status = verboden->Update();
    if (!status.ok()) return status;
    ++*added;
    NoteIgnoreListChanged();
  }
}

}  // namespace quorvel
