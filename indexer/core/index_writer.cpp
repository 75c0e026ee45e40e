#include "indexer/core/index_writer.h"

#include <atomic>
#include <cassert>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/schema.h"
#include "indexer/core/run_words.h"
#include "indexer/core/line_rules.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

std::atomic<std::uint64_t> ignore_list_generation{0};

// Pairs of a document handed to the database at once, at most: each batch
// asks for the document's number and next pair again. Most documents go in
// one batch.
constexpr std::size_t kBatchRows = 1024;

// The number at the start of a stored size, as a number field reads text:
// blanks, an optional sign, then digits; anything else ends it (0 when none).
long long LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (static_cast<long long>(1) << 58)) break;  // far past any file size
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

long long NumberField(const platform::Value& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return LeadingNumber(platform::ValueText(value));
}

}  // namespace

void NoteIgnoreListChanged() { ++ignore_list_generation; }

IndexWriter::IndexWriter(platform::IndexStore* database, platform::FileSystem& files)
    : database_(database), files_(&files) {}

IndexWriter::~IndexWriter() {
  if (in_document_) AbandonDocument();
  (void)CommitBatch();
}

platform::Status IndexWriter::OpenIgnoreList() { return LoadIgnoreList(); }

void IndexWriter::SetLetters(platform::LetterRule letters) {
  if (letters == letters_) return;
  assert(!in_document_ && waiting_.empty());
  letters_ = letters;
  // Both were folded by the other rule.
  ForgetPairs();
  if (ignore_loaded_) (void)LoadIgnoreList();
}

void IndexWriter::CloseIgnoreList() {
  ignore_loaded_ = false;
  ignored_.clear();
  ignore_rows_ = ignore_max_rowid_ = -1;
}

platform::Status IndexWriter::LoadIgnoreList() {
  ignore_loaded_ = false;
  ignored_.clear();
  ignore_generation_ = ignore_list_generation.load();
  std::unique_ptr<platform::Recordset> rows;
  platform::Status status = database_->OpenRecordset(
      "SELECT Count(*), Max(rowid) FROM verbodenwoord", platform::RecordsetType::kSnapshot, {},
      &rows);
  if (!status.ok()) return status;
  ignore_rows_ = rows->AtEnd() ? 0 : NumberField(rows->Field(0));
  ignore_max_rowid_ = rows->AtEnd() ? 0 : NumberField(rows->Field(1));
  rows.reset();

  status = database_->OpenRecordset("SELECT noway FROM verbodenwoord",
                                    platform::RecordsetType::kSnapshot, {}, &rows);
  if (!status.ok()) return status;
  std::string folded;
  while (!rows->AtEnd()) {
    FoldRunWord(letters_, platform::ValueText(rows->Field(0)), &folded);
    ignored_.insert(folded);
    status = rows->MoveNext();
    if (!status.ok()) {
      ignored_.clear();
      return status;
    }
  }
  ignore_loaded_ = true;
  return status;
}

bool IndexWriter::IgnoreListMayHaveChanged() {
  if (!ignore_loaded_ || ignore_generation_ != ignore_list_generation.load()) return true;
  std::unique_ptr<platform::Recordset> rows;
  if (!database_
           ->OpenRecordset("SELECT Count(*), Max(rowid) FROM verbodenwoord",
                           platform::RecordsetType::kSnapshot, {}, &rows)
           .ok() ||
      rows->AtEnd()) {
    return true;
  }
  return NumberField(rows->Field(0)) != ignore_rows_ ||
         NumberField(rows->Field(1)) != ignore_max_rowid_;
}

bool IndexWriter::IsForbiddenWord(std::string_view word) {
  if (!ignore_loaded_ || ignore_generation_ != ignore_list_generation.load()) {
    if (!LoadIgnoreList().ok()) return false;
  }
  FoldRunWord(letters_, word, &scratch_);
  return ignored_.count(scratch_) != 0;
}

void IndexWriter::ForgetPairs() {
  pairs_of_.reset();
  pairs_.clear();
  waiting_.clear();
}

platform::Status IndexWriter::FlushPairs() {
  if (waiting_.empty()) return platform::Status();
  platform::Status status = database_->AddIndexPairs(*pairs_of_, waiting_);
  waiting_.clear();
  return status;
}

platform::Status IndexWriter::LoadPairs(const std::string& bestand) {
  // Waiting pairs of another reference go in first, so its rows are there
  // when it is read again.
  platform::Status flushed = FlushPairs();
  ForgetPairs();
  if (!flushed.ok()) return flushed;
  std::vector<std::string> words;
  platform::Status status = database_->IndexWordsOfDocument(bestand, &words);
  if (!status.ok()) return status;
  std::string folded;
  for (const std::string& word : words) {
    FoldRunWord(letters_, word, &folded);
    pairs_.insert(folded);
  }
  pairs_of_ = bestand;
  return status;
}

platform::Status IndexWriter::WriteWord(std::string_view word, const std::string& bestand) {
  if (!IsStorableWord(word)) return platform::Status();
  if (!pairs_of_ || *pairs_of_ != bestand) {
    platform::Status status = LoadPairs(bestand);
    if (!status.ok()) return status;
  }
  FoldRunWord(letters_, word, &scratch_);
  if (!pairs_.insert(scratch_).second) return platform::Status();
  waiting_.emplace_back(word);
  if (in_document_ && waiting_.size() < kBatchRows) return platform::Status();
  platform::Status status = FlushPairs();
  // Outside a document a pair goes in at once, with any batch before it.
  if (status.ok() && !in_document_) status = CommitBatch();
  if (!status.ok() && !in_document_) pairs_.erase(scratch_);
  return status;
}

platform::Status IndexWriter::OpenInhoud() {
  if (inhoud_) return platform::Status();
  std::unique_ptr<platform::Recordset> table;
  platform::Status status = database_->OpenTable(schema::kInhoudTable, &table);
  if (status.ok()) status = table->SetIndex(schema::kBestand);
  if (status.ok()) inhoud_ = std::move(table);
  return status;
}

platform::Status IndexWriter::IsNewOrChangedFile(const std::string& path, MeasuredFile* file,
                                                 bool* must_read) {
  *must_read = false;
  if (platform::Status measured = MeasureFile(path, file, *files_); !measured.ok()) return measured;
  return IsChangedFile(path, *file, must_read);
}

platform::Status IndexWriter::IsChangedFile(const std::string& path, const MeasuredFile& file,
                                            bool* must_read) {
  *must_read = false;
  if (run_files_) {
    *must_read = !run_files_->Unchanged(path, file);
    return platform::Status();
  }
  platform::Status status = OpenInhoud();
  if (status.ok()) status = inhoud_->Seek(path);
  if (!status.ok()) return status;
  if (inhoud_->NoMatch()) {
    *must_read = true;
    return status;
  }
  RecordedFiles recorded;
  RecordedFile& entry = recorded.files[path];
  entry.size = NumberField(inhoud_->Field(schema::kGrootte));
  status = database_->DocumentTime(path, &entry.modified, &recorded.times);
  if (!status.ok()) return status;
  *must_read = !recorded.Unchanged(path, file);
  return status;
}

platform::Status IndexWriter::LoadRunFiles() {
  run_files_.reset();
  auto files = std::make_shared<RecordedFiles>();
  std::int64_t rows_of_inhoud = 0;
  platform::Status status = database_->CountRows(schema::kInhoudTable, &rows_of_inhoud);
  if (!status.ok()) return status;
  // One node per document, made once: a rerun of a large site does little
  // else before its walk.
  files->files.reserve(static_cast<std::size_t>(rows_of_inhoud));
  // A row without a reference is never the one of a path.
  status = database_->ReadRecordedSizes(
      [&](std::string_view bestand, const platform::Value& grootte) {
        files->files[std::string(bestand)].size = NumberField(grootte);
      });
  if (status.ok()) {
    status = database_->ReadDocumentTimes(
        [&](std::string_view bestand, std::int64_t modified) {
          // A document without its size in inhoud has no entry to take it.
          if (const auto file = files->files.find(bestand); file != files->files.end()) {
            file->second.modified = modified;
          }
        },
        &files->times);
  }
  if (!status.ok()) return status;
  run_files_ = std::move(files);
  return status;
}

void IndexWriter::StartReading() {
  bulk_load_pending_ = true;
  if (!batch_since_) batch_failure_ = platform::Status();  // a new run tries again
  // Without them each check asks the table, which is only slower.
  (void)LoadRunFiles();
}

platform::Status IndexWriter::FinishReading() {
  bulk_load_pending_ = false;
  run_files_.reset();
  if (in_document_) AbandonDocument();
  const platform::Status committed = CommitBatch();
  const platform::Status restored = database_->RestoreWordIndexes();
  return committed.ok() ? restored : committed;
}

platform::Status IndexWriter::CommitBatch() {
  if (!batch_since_ || in_document_) return batch_failure_;
  batch_since_.reset();
  const platform::Status committed = database_->CommitBatch();
  // A batch that holds no document loses nothing when it fails (the engine
  // rolled back its one refused document with it).
  if (batch_documents_ > 0) batch_failure_ = committed;
  batch_documents_ = 0;
  return batch_failure_;
}

platform::Status IndexWriter::BeginDocument(const std::string& path) {
  if (in_document_) AbandonDocument();
  if (bulk_load_pending_) {
    // Decided once, at the first document that is read: deferring costs a
    // commit, and a run that reads nothing has nothing to defer.
    bulk_load_pending_ = false;
    bool deferred = false;
    (void)database_->DeferWordIndexes(&deferred);  // a failure: the indexes stay live
  }
  // Waiting pairs of another reference go in first, outside the document.
  platform::Status status = FlushPairs();
  ForgetPairs();
  if (!status.ok()) return status;
  if (!batch_failure_.ok()) return batch_failure_;
  if (!batch_since_) {
    status = database_->BeginBatch();
    if (!status.ok()) return status;
    batch_since_ = std::chrono::steady_clock::now();
  }
  status = database_->BeginTrans();
  if (!status.ok()) return status;
  in_document_ = true;
  if (IgnoreListMayHaveChanged()) {
    // A list that cannot be read now is read again at the next lookup.
    (void)LoadIgnoreList();
  }
  // Read anew, it keeps none of the pairs it had.
  status = database_->DeleteIndexDocument(path, /*keep_time=*/true);
  if (!status.ok()) {
    AbandonDocument();
    return status;
  }
  pairs_of_ = path;
  return status;
}

platform::Status IndexWriter::CommitDocument(const std::string& path, const MeasuredFile& file) {
  platform::Status status = FlushPairs();
  if (status.ok()) status = OpenInhoud();
  if (status.ok()) status = inhoud_->Seek(path);
  if (status.ok()) {
    if (inhoud_->NoMatch()) {
      status = inhoud_->AddNew();
      if (status.ok()) status = inhoud_->SetField(schema::kBestand, path);
    } else {
      status = inhoud_->Edit();
    }
  }
  if (status.ok()) status = inhoud_->SetField(schema::kGrootte, std::to_string(file.size));
  if (status.ok()) status = inhoud_->Update();
  if (status.ok()) status = database_->RecordDocumentTime(path, file.modified);
  if (status.ok()) status = database_->CommitTrans();
  if (!status.ok()) {
    AbandonDocument();
    return status;
  }
  in_document_ = false;
  ++batch_documents_;
  if (std::chrono::steady_clock::now() - *batch_since_ >= commit_interval_) {
    status = CommitBatch();
    if (!status.ok()) return status;
  }
  if (run_files_) {
    // Whoever was given the files keeps them as they were.
    if (run_files_.use_count() > 1) run_files_ = std::make_shared<RecordedFiles>(*run_files_);
    RecordedFile& recorded = run_files_->files[path];
    recorded.size = static_cast<long long>(file.size);
    recorded.modified = file.modified;
  }
  return status;
}

platform::Status IndexWriter::DropDocuments(
    const std::function<bool(const std::string& path)>& vanished, std::size_t* dropped) {
  *dropped = 0;
  if (in_document_) AbandonDocument();
  platform::Status status = CommitBatch();
  if (!status.ok()) return status;
  status = FlushPairs();
  ForgetPairs();
  if (!status.ok()) return status;
  std::vector<std::string> paths;
  status = database_->ReadRecordedSizes([&](std::string_view bestand, const platform::Value&) {
    std::string path(bestand);
    if (vanished(path)) paths.push_back(std::move(path));
  });
  if (!status.ok() || paths.empty()) return status;
  status = database_->BeginTrans();
  if (!status.ok()) return status;
  for (const std::string& path : paths) {
    status = database_->DeleteIndexDocument(path, /*keep_time=*/false);
    if (status.ok()) {
      status = database_->Execute(std::string("DELETE FROM ") + schema::kInhoudTable + " WHERE " +
                                      schema::kBestand + " = ?",
                                  {path});
    }
    if (!status.ok()) break;
  }
  if (status.ok()) status = database_->CommitTrans();
  if (!status.ok()) {
    (void)database_->Rollback();
    return status;
  }
  *dropped = paths.size();
  if (run_files_) {
    if (run_files_.use_count() > 1) run_files_ = std::make_shared<RecordedFiles>(*run_files_);
    for (const std::string& path : paths) run_files_->files.erase(path);
  }
  return status;
}

void IndexWriter::AbandonDocument() {
  if (in_document_) (void)database_->Rollback();
  in_document_ = false;
  ForgetPairs();
}

}  // namespace quorvel
