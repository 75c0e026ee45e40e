#include "common/index_copy.h"

#include <algorithm>
#include <limits>
#include <variant>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/document_titles.h"
#include "common/index_schema.h"
#include "common/schema.h"
#include "platform/failure_numbers.h"
#include "platform/index/index_store.h"
#include "platform/pg/server_address.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

using platform::IndexStore;
using platform::Recordset;
using platform::RecordsetType;
using platform::Status;
using platform::Value;

// A table copied row by row, with its fields in order.
struct CopiedTable {
  const char* name;
  std::vector<const char*> fields;
  std::int64_t IndexCopyReport::*rows;
};

const std::vector<CopiedTable>& PlainTables() {
  static const std::vector<CopiedTable> kTables = {
      {schema::kInhoudTable, {schema::kBestand, schema::kGrootte}, &IndexCopyReport::inhoud_rows},
      {schema::kVerbodenTable, {schema::kNoway}, &IndexCopyReport::verbodenwoord_rows},
      {schema::kHtmlcodeTable, {schema::kHtml}, &IndexCopyReport::htmlcode_rows},
  };
  return kTables;
}

const CopiedTable& TitlesTable() {
  static const CopiedTable kTitles = {
      kTitlesTable, {schema::kBestand, kTitleField, schema::kGrootte}, &IndexCopyReport::titles_rows};
  return kTitles;
}

// Copies every row of `table` in the source's order.
Status CopyRows(IndexStore& from, IndexStore& to, const CopiedTable& table,
                IndexCopyReport* report) {
  std::string insert = "INSERT INTO [" + std::string(table.name) + "] (";
  std::string marks;
  for (const char* field : table.fields) {
    if (!marks.empty()) {
      insert += ", ";
      marks += ", ";
    }
    insert += field;
    marks += "?";
  }
  insert += ") VALUES (" + marks + ")";
  std::unique_ptr<Recordset> rows;
  Status status = from.OpenRecordset(table.name, RecordsetType::kSnapshot, {}, &rows);
  std::vector<Value> values(table.fields.size());
  while (status.ok() && !rows->AtEnd()) {
    for (std::size_t i = 0; i < table.fields.size(); ++i) values[i] = rows->Field(table.fields[i]);
    status = to.Execute(insert, values);
    if (status.ok()) ++(report->*table.rows);
    if (status.ok()) status = rows->MoveNext();
  }
  return status;
}

// The rows of table `index` read at a time: a store may hold a recordset's
// rows in memory, and an index holds millions.
constexpr std::int64_t kIndexRowsPerRead = 50000;

// Copies the rows of table `index`, in the order of their rowid (the
// storage order of both stores), a part at a time. The writer's path takes
// the usual rows (a word and a document, no woordID) a document's run at a
// time; the rest go in as they are, in their place.
Status CopyIndexRows(IndexStore& from, IndexStore& to, IndexCopyReport* report) {
  const std::string select = "SELECT woord, bestand, woordID, rowid FROM [index] WHERE rowid > ? "
                             "ORDER BY rowid LIMIT " + std::to_string(kIndexRowsPerRead);
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  std::int64_t read = 0;  // rows of the current part
  std::unique_ptr<Recordset> rows;
  Status status = from.OpenRecordset(select, RecordsetType::kSnapshot, {last}, &rows);
  std::string bestand;
  std::vector<std::string> words;
  const auto flush = [&]() {
    if (words.empty()) return Status();
    Status added = to.AddIndexPairs(bestand, words);
    if (added.ok()) report->index_rows += static_cast<std::int64_t>(words.size());
    words.clear();
    return added;
  };
  while (status.ok() && !rows->AtEnd()) {
    const Value woord = rows->Field(schema::kWoord);
    const Value document = rows->Field(schema::kBestand);
    const Value woord_id = rows->Field(schema::kWoordId);
    if (!platform::IsNull(woord) && !platform::IsNull(document) && platform::IsNull(woord_id)) {
      std::string name = platform::ValueText(document);
      if (name != bestand) {
        status = flush();
        bestand = std::move(name);
      }
      if (status.ok()) words.push_back(platform::ValueText(woord));
    } else {
      status = flush();
      if (status.ok()) {
        status = to.Execute("INSERT INTO [index] (woord, bestand, woordID) VALUES (?, ?, ?)",
                            {woord, document, woord_id});
      }
      if (status.ok()) ++report->index_rows;
    }
    if (!status.ok()) break;
    const Value rowid = rows->Field(3);
    if (!std::holds_alternative<std::int64_t>(rowid)) {
      return Status::Failure(platform::kNotAnIndexDatabase,
                             "copy the index from " + from.path() + ": a row of index without its rowid");
    }
    last = std::get<std::int64_t>(rowid);
    ++read;
    status = rows->MoveNext();
    // A whole part read: the next one starts after its last row.
    if (status.ok() && rows->AtEnd() && read == kIndexRowsPerRead) {
      read = 0;
      rows.reset();
      status = from.OpenRecordset(select, RecordsetType::kSnapshot, {last}, &rows);
    }
  }
  if (status.ok()) status = flush();
  return status;
}

// The documents' recorded times, in the order of their names. After the
// pairs: a store that numbers its documents as they come keeps the order
// of the source's pairs.
Status CopyDocumentTimes(IndexStore& from, IndexStore& to, IndexCopyReport* report) {
  std::unordered_map<std::string, std::int64_t> times;
  bool kept = false;
  Status status = from.DocumentTimes(&times, &kept);
  if (!status.ok() || !kept) return status;
  std::vector<std::pair<std::string, std::int64_t>> ordered(times.begin(), times.end());
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [bestand, time] : ordered) {
    if (!(status = to.RecordDocumentTime(bestand, time)).ok()) return status;
    ++report->document_times;
  }
  return status;
}

// Fills the new store `to` from `from`; runs inside the store's creation.
Status Fill(IndexStore& from, IndexStore& to, IndexCopyReport* report) {
  Status status = CreateIndexTables(to);
  const bool titles = status.ok() && HasTitlesTable(from);
  if (status.ok() && titles) status = CreateTitlesTable(to);
  if (!status.ok()) return status;
  bool deferred = false;
  if (!(status = to.DeferWordIndexes(&deferred)).ok()) return status;
  // A store whose creation is one transaction already takes the rows in
  // it (BeginTrans refuses a second one).
  status = to.BeginTrans();
  const bool own_transaction = status.ok();
  if (status.number() == platform::kNotSupported) status = Status();
  if (status.ok()) status = to.RecordLetterRule(from.letters());
  if (status.ok()) status = CopyIndexRows(from, to, report);
  if (status.ok()) status = CopyDocumentTimes(from, to, report);
  for (const CopiedTable& table : PlainTables()) {
    if (status.ok()) status = CopyRows(from, to, table, report);
  }
  if (status.ok() && titles) status = CopyRows(from, to, TitlesTable(), report);
  // Nothing of a read that a writer changed meanwhile may stay.
  if (status.ok()) status = from.ConfirmRead();
  if (own_transaction) {
    if (status.ok()) {
      status = to.CommitTrans();
    } else {
      static_cast<void>(to.Rollback());
    }
  }
  if (status.ok() && deferred) status = to.RestoreWordIndexes();
  if (status.ok() && !deferred) to.RefreshWordCopy();
  return status;
}

}  // namespace

std::string CopyStoreName(const std::string& argument) {
  if (platform::pg::IsServerAddress(argument)) return argument;
  const std::string_view file = schema::kDatabaseFileName;
  if (argument.size() >= file.size() &&
      argument.compare(argument.size() - file.size(), file.size(), file) == 0 &&
      (argument.size() == file.size() || argument[argument.size() - file.size() - 1] == '/')) {
    return argument;
  }
  const std::string folder = argument.empty() || argument.back() == '/' ? argument : argument + "/";
  return platform::IndexStoreName(folder);
}

Status CopyIndex(const std::string& from, const std::string& to, IndexCopyReport* report,
                 platform::FileSystem& files) {
  *report = IndexCopyReport();
  // Before anything connects, and without naming either address: one of
  // them holds a secret.
  if (platform::pg::IsServerAddress(from)) {
    Status status = platform::pg::CheckServerAddress("copy the index from the address given", from);
    if (!status.ok()) return status;
  }
  if (platform::pg::IsServerAddress(to)) {
    Status status = platform::pg::CheckServerAddress("copy the index to the address given", to);
    if (!status.ok()) return status;
  }
  std::unique_ptr<IndexStore> source;
  Status status = platform::OpenIndexStore(from, &source, platform::OpenMode::kReadOnly);
  if (!status.ok()) return status;
  status = platform::CreateIndexStore(
      to, schema::kDatabaseLocale, schema::kDatabaseOptions,
      [&](IndexStore& target) { return Fill(*source, target, report); }, files);
  const Status closed = source->Close();
  return status.ok() ? closed : status;
}

}  // namespace quorvel
