#include "indexer/index_writer.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/schema.h"

namespace quorvel {
namespace {

std::atomic<std::uint64_t> ignore_list_generation{0};

// The database's comparison of word columns: A to Z fold to a to z.
void FoldInto(std::string_view word, std::string* folded) {
  folded->assign(word);
  for (char& c : *folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The number at the start of a stored size, as a number field reads text:
// blanks, an optional sign, then digits; anything else ends it (0 when none).
long long LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // A sign is used up even when no digit follows, which gives 0; `-12 kB` gives -12 and `12-3`
  // gives 12.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the step, so the largest value that still grows is 2^58; times ten plus nine
    // that is about 2.9e18, which fits in 64 bits.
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

IndexWriter::IndexWriter(platform::Database* database, platform::Recordset* index_table)
    : database_(database), index_table_(index_table) {}

IndexWriter::~IndexWriter() {
  if (in_document_) AbandonDocument();
}

platform::Status IndexWriter::OpenIgnoreList() { return LoadIgnoreList(); }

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
    FoldInto(platform::ValueText(rows->Field(0)), &folded);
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

// The generation is compared first because that costs no query. A count that cannot be read is
// taken as a change, which at worst costs one more read of the list.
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
  FoldInto(word, &scratch_);
  return ignored_.count(scratch_) != 0;
}

void IndexWriter::ForgetPairs() {
  pairs_of_.reset();
  pairs_.clear();
}

platform::Status IndexWriter::LoadPairs(const std::string& bestand) {
  ForgetPairs();
  std::unique_ptr<platform::Recordset> rows;
  platform::Status status =
      database_->OpenRecordset("SELECT woord FROM [index] WHERE bestand = ?",
                               platform::RecordsetType::kSnapshot, {bestand}, &rows);
  if (!status.ok()) return status;
  std::string folded;
  while (!rows->AtEnd()) {
    FoldInto(platform::ValueText(rows->Field(0)), &folded);
    pairs_.insert(folded);
    status = rows->MoveNext();
    if (!status.ok()) {
      pairs_.clear();
      return status;
    }
  }
  pairs_of_ = bestand;
  return status;
}

platform::Status IndexWriter::WriteWord(std::string_view word, const std::string& bestand) {
  if (word.size() < 3) return platform::Status();
  if (!pairs_of_ || *pairs_of_ != bestand) {
    platform::Status status = LoadPairs(bestand);
    if (!status.ok()) return status;
  }
  FoldInto(word, &scratch_);
  if (pairs_.count(scratch_) != 0) return platform::Status();

  platform::Status status = index_table_->AddNew();
  if (status.ok()) status = index_table_->SetField(schema::kWoord, std::string(word));
  if (status.ok()) status = index_table_->SetField(schema::kBestand, bestand);
  if (status.ok()) status = index_table_->Update();
  if (status.ok()) pairs_.insert(scratch_);
  return status;
}

platform::Status IndexWriter::OpenInhoud() {
  if (inhoud_) return platform::Status();
  std::unique_ptr<platform::Recordset> table;
  platform::Status status = database_->OpenTable(schema::kInhoudTable, &table);
  if (status.ok()) status = table->SetIndex(schema::kBestand);
  // Kept only once its index is set, since Seek finds the path through it; after a failure the
  // next call opens the table anew.
  if (status.ok()) inhoud_ = std::move(table);
  return status;
}

platform::Status IndexWriter::IsNewOrChangedFile(const std::string& path, std::uint64_t* size,
                                                 bool* must_read) {
  *must_read = false;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error) {
    return platform::Status::Failure(error.value(), "measure " + path + ": " + error.message());
  }
  *size = bytes;
  platform::Status status = OpenInhoud();
  if (status.ok()) status = inhoud_->Seek(path);
  if (!status.ok()) return status;
  if (inhoud_->NoMatch()) {
    *must_read = true;
  } else {
    *must_read = NumberField(inhoud_->Field(schema::kGrootte)) != static_cast<long long>(bytes);
  }
  return status;
}

platform::Status IndexWriter::BeginDocument(const std::string& path) {
  if (in_document_) AbandonDocument();
  platform::Status status = database_->BeginTrans();
  if (!status.ok()) return status;
  in_document_ = true;
  if (IgnoreListMayHaveChanged()) {
    // A list that cannot be read now is read again at the next lookup.
    (void)LoadIgnoreList();
  }
  status = LoadPairs(path);
  if (!status.ok()) AbandonDocument();
  return status;
}

platform::Status IndexWriter::CommitDocument(const std::string& path, std::uint64_t size) {
  platform::Status status = OpenInhoud();
  if (status.ok()) status = inhoud_->Seek(path);
  if (status.ok()) {
    if (inhoud_->NoMatch()) {
      status = inhoud_->AddNew();
      if (status.ok()) status = inhoud_->SetField(schema::kBestand, path);
    } else {
      status = inhoud_->Edit();
    }
  }
  if (status.ok()) status = inhoud_->SetField(schema::kGrootte, std::to_string(size));
  if (status.ok()) status = inhoud_->Update();
  if (status.ok()) status = database_->CommitTrans();
  if (!status.ok()) {
    AbandonDocument();
    return status;
  }
  in_document_ = false;
  return status;
}

void IndexWriter::AbandonDocument() {
  // Without an open document this only drops the cache. After a rollback the cache has to go,
  // because it lists words whose rows were undone and WriteWord would skip them as stored.
  if (in_document_) (void)database_->Rollback();
  in_document_ = false;
  ForgetPairs();
}

}  // namespace quorvel
