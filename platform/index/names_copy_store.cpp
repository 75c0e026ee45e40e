/*
 * Keeps one packed copy of the document names in a table row and serves names in sorted order from
 * it or from the documents. Triggers delete the row when documents change, and StoreNamesCopy
 * fills it again by passing the sorted documents through the writer. NamesCopyScan opens the row
 * as a blob that feeds the reader. DocumentsByName puts a query behind that scan, used from the
 * start when no copy opens, or from the last good name when one fails midway. Both sources must be
 * read in one transaction to agree.
 */
#include "platform/index/names_copy_store.h"

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/index/kept_copy.h"
#include "platform/index/layout.h"
#include "platform/index/names_copy.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnView;
using engine::Connection;
using engine::TableExists;

namespace {

// At most one row, which triggers on the documents delete as soon as a
// document is added, goes, or changes its name or its number, so that
// every writer (an outside tool or an earlier program as well) leaves no
// stale copy behind; a missing row means "read the crosstab".
constexpr char kNamesCopyDdl[] =
    "CREATE TABLE IF NOT EXISTS \"names_copy\"(one INTEGER PRIMARY KEY CHECK (one = 1), "
    "copy BLOB NOT NULL);";
// kNamesCopyRow spells these names out again and expects to count 3 of them. A trigger renamed
// here but not there would make the count 2, and the copy would never be used.
constexpr const char* kNamesCopyTriggerNames[] = {"names_copy_insert", "names_copy_delete",
                                                  "names_copy_update"};
// By its key, not "DELETE FROM" alone: that would clear the table's page,
// and so write it, at every new document of a run.
#define QUORVEL_DROP_NAMES_COPY "BEGIN DELETE FROM \"names_copy\" WHERE one = 1; END;"
// The update trigger fires when a statement sets number or bestand; an update of other columns
// leaves the copy in place, as it holds nothing of them.
constexpr const char* kNamesCopyTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS \"names_copy_insert\" AFTER INSERT ON "
    "\"documents\" " QUORVEL_DROP_NAMES_COPY,
    "CREATE TRIGGER IF NOT EXISTS \"names_copy_delete\" AFTER DELETE ON "
    "\"documents\" " QUORVEL_DROP_NAMES_COPY,
    "CREATE TRIGGER IF NOT EXISTS \"names_copy_update\" AFTER UPDATE OF number, bestand ON "
    "\"documents\" " QUORVEL_DROP_NAMES_COPY,
};
#undef QUORVEL_DROP_NAMES_COPY
constexpr KeptCopyLayout kNamesCopyLayout{kNamesCopyTable, kNamesCopyDdl, kNamesCopyTriggers,
                                          kNamesCopyTriggerNames};
// The copy, found only while every trigger that keeps it is there.
constexpr char kNamesCopyRow[] =
    "SELECT 1 FROM \"names_copy\" WHERE one = 1 AND (SELECT count(*) FROM sqlite_schema "
    "WHERE type = 'trigger' AND tbl_name = 'documents' AND name IN ('names_copy_insert', "
    "'names_copy_delete', 'names_copy_update')) = 3";

// Looks for the row alone, not at its bytes or the triggers. A query that fails counts as no copy.
bool HasNamesCopy(Connection& connection) {
  CachedStatement any(&connection);
  return any.Prepare("read the copy of the names", "SELECT 1 FROM \"names_copy\" WHERE one = 1")
             .ok() &&
         sqlite3_step(any.get()) == SQLITE_ROW;
}

}  // namespace

// Closing a null handle does nothing in SQLite, so this also suits a blob that never opened.
struct NamesCopyScan::Blob {
  sqlite3_blob* blob = nullptr;
  ~Blob() { sqlite3_blob_close(blob); }
};

bool HasNamesCopyLayout(Connection& connection) {
  return HasKeptCopyLayout(connection, kNamesCopyLayout);
}

// A file without the table gives false here: there the layout has to be made first.
bool NamesCopyMissing(Connection& connection) {
  return TableExists(connection, kNamesCopyTable) && !HasNamesCopy(connection);
}

Status CreateNamesCopyLayout(Connection& connection, std::string_view operation) {
  return CreateKeptCopyLayout(connection, kNamesCopyLayout, operation, KeptRows::kKeptWhenWhole);
}

Status DropNamesCopy(Connection& connection, std::string_view operation) {
  return DropKeptCopy(connection, kNamesCopyLayout, operation);
}

Status StoreNamesCopy(Connection& connection) {
  const std::string operation = "store the copy of the names";
  // An existing row is left as it is, whatever its bytes; a new copy is stored only after the old
  // one is gone.
  if (!HasNamesCopyLayout(connection) || HasNamesCopy(connection)) return Status();
  CachedStatement names(&connection);
  Status status =
      names.Prepare(operation, "SELECT number, bestand FROM \"documents\" ORDER BY bestand");
  if (!status.ok()) return status;
  NamesCopyWriter writer;
  bool any = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
    // One name the writer refuses gives up the whole copy, with success as the result. Nothing has
    // been written by then, because the row is stored after the loop.
    if (sqlite3_column_type(names.get(), 1) != SQLITE_TEXT ||
        !writer.Add(sqlite3_column_int64(names.get(), 0), ColumnView(names.get(), 1))) {
      return Status();
    }
    any = true;
  }
  // Without this check, a step that failed halfway would pass for the end, and a copy short of
  // some names would be stored as whole.
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  if (!any) return Status();
  return StoreKeptCopy(connection, kNamesCopyLayout, operation, writer.Finish());
}

// Defined here because the unique_ptr members need the full types of Blob and NamesCopyReader,
// which the header just declares.
NamesCopyScan::NamesCopyScan() = default;
NamesCopyScan::~NamesCopyScan() = default;

bool NamesCopyScan::Open(Connection& connection) {
  // The reader goes before the blob, since its read function holds the blob's raw handle.
  reader_.reset();
  blob_.reset();
  if (!TableExists(connection, kNamesCopyTable)) return false;
  {
    CachedStatement row(&connection);
    if (!row.Prepare("read the copy of the names", kNamesCopyRow).ok() ||
        sqlite3_step(row.get()) != SQLITE_ROW) {
      return false;
    }
  }
  // Read a piece at a time, in the transaction the statement above saw.
  auto blob = std::make_unique<Blob>();
  // The 1 is the rowid, which `one` is as INTEGER PRIMARY KEY; the 0 opens the blob for reading
  // only.
  if (sqlite3_blob_open(connection.db(), "main", kNamesCopyTable, "copy", 1, 0, &blob->blob) !=
      SQLITE_OK) {
    return false;
  }
  sqlite3_blob* handle = blob->blob;
  const auto bytes = static_cast<std::size_t>(sqlite3_blob_bytes(handle));
  // The function captures the handle itself, which stays the same when the Blob's owner moves into
  // blob_ below. Comparing n with bytes - offset avoids a sum that could overflow, and since
  // SQLite gives the size as an int, both casts fit.
  auto reader = std::make_unique<NamesCopyReader>(
      bytes, [handle, bytes](std::size_t offset, std::size_t n, char* into) {
        return offset <= bytes && n <= bytes - offset &&
               sqlite3_blob_read(handle, into, static_cast<int>(n), static_cast<int>(offset)) ==
                   SQLITE_OK;
      });
  // The members are set only after the header proved good, so a failed Open leaves the scan
  // closed: Next and Faulty then both give false.
  if (!reader->Start()) return false;
  blob_ = std::move(blob);
  reader_ = std::move(reader);
  return true;
}

bool NamesCopyScan::Next(std::int64_t* number, std::string* name) {
  return reader_ != nullptr && reader_->Next(number, name);
}

bool NamesCopyScan::Faulty() const { return reader_ != nullptr && reader_->Faulty(); }

struct DocumentsByName::Scan {
  engine::OwnedStatement statement;
};

DocumentsByName::DocumentsByName(Connection* connection) : connection_(connection) {}
DocumentsByName::~DocumentsByName() = default;

Status DocumentsByName::Open() {
  copied_ = copy_.Open(*connection_);
  return copied_ ? Status() : ScanAfter(nullptr);
}

// Null starts at the first name. Otherwise the comparison is strict, so the name already given
// does not come twice.
Status DocumentsByName::ScanAfter(const std::string* after) {
  scan_ = std::make_unique<Scan>();
  Status status = connection_->PrepareOwned(
      "read the crosstab",
      after == nullptr ? "SELECT number, bestand FROM \"documents\" ORDER BY bestand"
                       : "SELECT number, bestand FROM \"documents\" WHERE bestand > ?1 "
                         "ORDER BY bestand",
      &scan_->statement);
  // Copied: name_ changes while the statement is stepped.
  if (status.ok() && after != nullptr) {
    const int rc = sqlite3_bind_text64(scan_->statement.get(), 1, after->data(), after->size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) status = connection_->Error("read the crosstab", rc);
  }
  return status;
}

Status DocumentsByName::Next(bool* row) {
  *row = false;
  if (copied_) {
    if (copy_.Next(&number_, &name_)) {
      *row = any_ = true;
      return Status();
    }
    // From here on, calls go to the query. After a copy read to its proper end there is no scan_,
    // so further calls keep giving no row.
    copied_ = false;
    if (!copy_.Faulty()) return Status();
    // A copy that is not whole: the names after the last one it gave.
    Status status = ScanAfter(any_ ? &name_ : nullptr);
    if (!status.ok()) return status;
  }
  if (!scan_) return Status();
  sqlite3_stmt* statement = scan_->statement.get();
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    number_ = sqlite3_column_int64(statement, 0);
    name_.assign(ColumnView(statement, 1));
    *row = any_ = true;
    return Status();
  }
  // Stepping again after the reset would start the rows over, so a caller stops at the first false
  // *row.
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
  return Status();
}

}  // namespace quorvel::platform
