#include "indexer/index_run.h"

#include <memory>
#include <string_view>

#include "common/schema.h"
#include "indexer/index_writer.h"
#include "indexer/line_reader.h"
#include "indexer/line_rules.h"
#include "indexer/modQuorvel.h"

namespace quorvel {

platform::Status EmptyIndexTables(const std::string& database_file, std::int16_t table) {
  if (table != -1) return platform::Status();
  std::unique_ptr<platform::Database> second;
  platform::Status status = platform::Database::Open(database_file, &second);
  if (!status.ok()) return status;
  status = second->BeginTrans();
  if (status.ok()) status = second->Execute("Delete * FROM index");
  if (status.ok()) status = second->Execute("Delete * FROM inhoud");
  if (status.ok()) return second->CommitTrans();
  (void)second->Rollback();
  return status;
}

platform::Status ReadDocument(const std::string& path, std::uint64_t size,
                              const std::string& http, IndexWriter& writer,
                              std::vector<LinkRecord>* links) {
  LineReader reader;
  platform::Status status = reader.Open(path);
  if (!status.ok()) return status;
  status = writer.BeginDocument(path);
  if (!status.ok()) return status;

  std::vector<LinkRecord> found;
  std::string_view line;
  // A pair the database refuses (a full disk) would be missing for good if
  // the document were recorded as read, and a refusal may already have
  // rolled the transaction back, so that later rows would go in one by one
  // outside it. So the first refusal ends the document: nothing of it is
  // kept and it is read again at the next run.
  platform::Status refused;
  while (refused.ok() && reader.Next(&line)) {
    if (IsLinkLine(line, http)) {
      found.push_back({ExtractHttpLink(line), path});
      continue;
    }
    CutWords(line, [&](std::string_view word) {
      if (!refused.ok() || word.size() < 3 || writer.IsForbiddenWord(word)) return;
      platform::Status written = writer.WriteWord(word, path);
      if (!written.ok()) refused = std::move(written);
    });
  }
  if (!refused.ok()) {
    writer.AbandonDocument();
    return refused;
  }
  if (!reader.status().ok()) {
    writer.AbandonDocument();
    return reader.status();
  }
  status = writer.CommitDocument(path, size);
  if (!status.ok()) return status;
  for (LinkRecord& link : found) links->push_back(std::move(link));
  return status;
}

ReadSummary ReadDocuments(const std::vector<std::string>& run_list, const modQuorvel& settings,
                          IndexWriter& writer, const BeforeEntry& before_entry,
                          std::vector<LinkRecord>* links) {
  ReadSummary summary;
  const std::size_t count = run_list.size();
  writer.StartReading();
  for (std::size_t position = 0; position < count; ++position) {
    if (before_entry && !before_entry(position, count)) {
      summary.stopped = true;
      break;
    }
    const std::string& path = run_list[position];
    if (!settings.HasListedExtension(path) || settings.IsIgnoredFile(path)) continue;
    std::uint64_t size = 0;
    bool must_read = false;
    if (!writer.IsNewOrChangedFile(path, &size, &must_read).ok()) {
      ++summary.failed;
      continue;
    }
    if (!must_read) {
      ++summary.unchanged;
      continue;
    }
    if (ReadDocument(path, size, settings.http, writer, links).ok()) {
      ++summary.read;
    } else {
      ++summary.failed;
    }
  }
  // Also when stopped: the file is left whole. A failure leaves the word
  // indexes to the close or the next open of the database.
  (void)writer.FinishReading();
  return summary;
}

platform::Status AddIgnoredWords(platform::Database& database, Dialogs& dialogs, int* added) {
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
