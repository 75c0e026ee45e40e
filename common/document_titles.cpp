/*
 * Brings the `titles` table into step with `inhoud` and reads both back for one document. The pass
 * loads each table into a map from bestand to size text, compares the two, and only then writes:
 * first it deletes rows whose document is gone, then it replaces rows that are missing or differ
 * in size. Both loops share one counter, which decides when a transaction is opened and committed.
 * The reading side looks for the table once, when its object is built, and relies on that answer
 * for each later lookup.
 */
#include "common/document_titles.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result_pages.h"
#include "common/schema.h"
#include "common/url_paths.h"
#include "platform/store.h"

namespace quorvel {
namespace {

using platform::Status;
using platform::Value;

// Titles stored per transaction.
constexpr std::size_t kTitlesPerCommit = 256;

}  // namespace

bool HasTitlesTable(platform::Store& store) {
  std::unique_ptr<platform::Recordset> probe;
  return store.OpenTable(kTitlesTable, &probe).ok();
}

// The table has to be appended to the store before the index is appended to it. The unique index
// allows one row per bestand, which is why the title pass deletes a row before inserting its
// successor.
Status CreateTitlesTable(platform::Store& store) {
  platform::TableDef table(kTitlesTable);
  table.AppendField(table.CreateField(schema::kBestand, platform::FieldType::kText));
  table.AppendField(table.CreateField(kTitleField, platform::FieldType::kText));
  // The size as `inhoud` holds it, as text.
  table.AppendField(table.CreateField(schema::kGrootte, platform::FieldType::kText));
  Status status = store.AppendTableDef(&table);
  if (!status.ok()) return status;
  platform::IndexDef index = table.CreateIndex(schema::kBestand);
  index.AppendField(index.CreateField(schema::kBestand));
  index.unique = true;
  return table.AppendIndex(index);
}

namespace {

// The size of a recorded size: `inhoud` keeps it as its decimal text.
std::optional<std::int64_t> NumberOf(const Value& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  const std::string text = platform::ValueText(value);
  // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so the loop below
  // cannot overflow. Empty or longer text gives no number, and so does a sign or any other
  // character that is not a digit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "10" the number goes from 0 to 1 and then to 1 * 10 + 0 = 10.
    number = number * 10 + (c - '0');
  }
  return number;
}

// The documents of `sql` (bestand, grootte) by bestand, the size as its text.
Status ReadSizes(platform::Store& store, std::string_view sql,
                 std::unordered_map<std::string, std::string>* sizes) {
  std::unique_ptr<platform::Recordset> rows;
  Status status = store.OpenRecordset(sql, platform::RecordsetType::kSnapshot, {}, &rows);
  while (status.ok() && !rows->AtEnd()) {
    // emplace keeps the first size if a bestand occurs twice.
    sizes->emplace(platform::ValueText(rows->Field(0)), platform::ValueText(rows->Field(1)));
    status = rows->MoveNext();
  }
  return status;
}

// The start of the document `path` through `tree`, at most kTitleSearchBytes.
Status ReadStart(platform::FolderTree& tree, const std::string& path, std::string* start) {
  std::unique_ptr<platform::ReadableFile> file;
  Status status = tree.OpenLineSource(path, &file);
  if (!status.ok()) return status;
  start->clear();
  char buffer[8192];
  while (start->size() < kTitleSearchBytes) {
    std::size_t got = 0;
    // Asking for no more than what is left keeps `start` within kTitleSearchBytes even when the
    // limit is not a multiple of the buffer.
    status = file->Read(buffer, std::min(sizeof buffer, kTitleSearchBytes - start->size()), &got);
    if (!status.ok()) return status;
    // A read of zero bytes is the end of the file, so a short or empty document succeeds with what
    // it has.
    if (got == 0) break;
    start->append(buffer, got);
  }
  return Status();
}

}  // namespace

Status StoreDocumentTitles(platform::Store& store, const std::string& root,
                           platform::FileSystem& files, TitlesReport* report) {
  *report = TitlesReport();
  Status status;
  if (!HasTitlesTable(store)) {
    // Table and index are made in one transaction. A table left behind without its index would
    // pass HasTitlesTable in the next run, and the index would then never be added.
    status = store.BeginTrans();
    if (!status.ok()) return status;
    status = CreateTitlesTable(store);
    if (!status.ok()) {
      (void)store.Rollback();
      return status;
    }
    if (!(status = store.CommitTrans()).ok()) return status;
  }
  std::unordered_map<std::string, std::string> documents, titled;
  status = ReadSizes(store, "SELECT bestand, grootte FROM inhoud", &documents);
  if (status.ok()) status = ReadSizes(store, "SELECT bestand, grootte FROM titles", &titled);
  if (!status.ok()) return status;

  const std::unique_ptr<platform::FolderTree> tree = files.OpenFolderTree(root);
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const auto& [bestand, size] : documents) {
    const auto known = titled.find(bestand);
    // Sizes are compared as text, exactly as stored. A change that leaves the recorded size the
    // same is therefore not noticed.
    if (known != titled.end() && known->second == size) continue;
    if (IsWebAddress(bestand)) continue;
    wanted.emplace_back(bestand, size);
  }
  // The titles of documents the index no longer holds go.
  std::vector<std::string> gone;
  for (const auto& [bestand, size] : titled) {
    if (!documents.contains(bestand)) gone.push_back(bestand);
  }
  std::size_t in_transaction = 0;
  const auto begin = [&]() {
    // A count above zero means a transaction is already open, so only the first write of a batch
    // starts one.
    return in_transaction > 0 ? Status() : store.BeginTrans();
  };
  const auto done = [&]() {
    // Counts a finished write and commits at the 256th. With 200 deletions and 100 titles, the
    // first commit comes after the 56th title and the last 44 are left to the final commit.
    if (++in_transaction < kTitlesPerCommit) return Status();
    in_transaction = 0;
    return store.CommitTrans();
  };
  for (const std::string& bestand : gone) {
    if (!(status = begin()).ok()) return status;
    status = store.Execute("DELETE FROM titles WHERE bestand = ?", {bestand});
    if (!status.ok()) {
      (void)store.Rollback();
      return status;
    }
    if (!(status = done()).ok()) return status;
  }
  std::string start;
  for (const auto& [bestand, size] : wanted) {
    // The file is read before begin(), so a skipped document opens no transaction. An older title
    // row stays with its old size, which still differs in the next run and brings the document up
    // again.
    if (!ReadStart(*tree, bestand, &start).ok()) {
      ++report->skipped;
      continue;
    }
    if (!(status = begin()).ok()) return status;
    status = store.Execute("DELETE FROM titles WHERE bestand = ?", {bestand});
    if (status.ok()) {
      status = store.Execute("INSERT INTO titles (bestand, title, grootte) VALUES (?, ?, ?)",
                             {bestand, DocumentTitle(start, IsPlainTextDocument(bestand)), size});
    }
    if (!status.ok()) {
      (void)store.Rollback();
      return status;
    }
    ++report->read;
    if (!(status = done()).ok()) return status;
  }
  // Commits the last, partly filled batch; at zero no transaction is open.
  return in_transaction > 0 ? store.CommitTrans() : Status();
}

StoredDocuments::StoredDocuments(platform::Store& store)
    : store_(store), titles_(HasTitlesTable(store)) {}

Status StoredDocuments::Read(const std::string& bestand, StoredDocument* facts) {
  *facts = StoredDocument();
  std::unique_ptr<platform::Recordset> rows;
  Status status = store_.OpenRecordset("SELECT grootte FROM inhoud WHERE bestand = ?",
                                       platform::RecordsetType::kSnapshot, {bestand}, &rows);
  if (!status.ok()) return status;
  if (!rows->AtEnd()) facts->size = NumberOf(rows->Field(0));
  // Without the table the second query would fail, so the empty title stands and the size already
  // read is kept.
  if (!titles_) return Status();
  status = store_.OpenRecordset("SELECT title FROM titles WHERE bestand = ?",
                                platform::RecordsetType::kSnapshot, {bestand}, &rows);
  if (!status.ok()) return status;
  if (!rows->AtEnd()) facts->title = platform::ValueText(rows->Field(0));
  return Status();
}

}  // namespace quorvel
