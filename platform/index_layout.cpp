#include "platform/index_layout.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::CachedStatement;
using engine::ColumnInfo;
using engine::Connection;
using engine::BindText;
using engine::ColumnText;
using engine::IndexOnField;
using engine::InSavepoint;
using engine::OwnedStatement;
using engine::SqliteIndexName;
using engine::TableColumns;
using engine::TableExists;

namespace {

constexpr std::size_t kMaxTranslations = 256;
// The vocabulary plan of a crosstab fetches the matching rows word by word
// through the word index and sorts them, at about twelve times the cost per
// row of walking the document index in order (measured on 5 million rows):
// past one row in twelve the walk is cheaper.
constexpr double kVocabularyPlanShare = 12.0;
// At most this many matching words are bound into the row query (SQLite
// allows 32,766 parameters); more go the walking way.
constexpr std::size_t kMaxBoundWords = 20000;

// The index schema, known here so that Open can tell an index database from
// any other SQLite file.
struct KnownTable {
  std::string_view name;
  std::vector<std::string_view> fields;
};
const KnownTable kIndexSchema[] = {
    {"index", {"woord", "bestand", "woordID"}},
    {"inhoud", {"bestand", "grootte"}},
    {"verbodenwoord", {"noway"}},
    {"htmlcode", {"html"}},
};

// Fields of this name hold file names, which differ by case on Linux: they
// compare exactly. Every other text field compares without regard to case.
constexpr std::string_view kExactTextField = "bestand";

// The word vocabulary: one row per distinct word (exact form) of table
// `index` with the number of rows that hold it, kept by triggers. The word
// column compares like index.woord (NOCASE), so criteria give the same
// verdict on a vocabulary row as on each index row of that exact form; the
// key is exact, so every form is there to be judged.
constexpr std::string_view kWordTable = "index";
constexpr std::string_view kWordField = "woord";
constexpr char kVocabularyTable[] = "vocabulary";
constexpr char kVocabularyDdl[] =
    "CREATE TABLE IF NOT EXISTS \"vocabulary\"("
    "woord TEXT COLLATE NOCASE NOT NULL, uses INTEGER NOT NULL, "
    "PRIMARY KEY (woord COLLATE BINARY)) WITHOUT ROWID;";
constexpr char kVocabularyInsertTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_insert\" AFTER INSERT ON \"index\" "
    "WHEN new.woord IS NOT NULL BEGIN "
    "INSERT INTO \"vocabulary\"(woord, uses) VALUES (new.woord, 1) "
    "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;";
constexpr char kVocabularyDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_delete\" AFTER DELETE ON \"index\" "
    "WHEN old.woord IS NOT NULL BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; END;";
constexpr char kVocabularyUpdateTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_update\" AFTER UPDATE OF woord ON \"index\" "
    "WHEN old.woord IS NOT new.woord COLLATE BINARY BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; "
    "INSERT INTO \"vocabulary\"(woord, uses) SELECT new.woord, 1 WHERE new.woord IS NOT NULL "
    "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;";

// The triggers that keep the vocabulary; it is complete only with all three.
constexpr const char* kVocabularyTriggers[] = {"vocabulary_insert", "vocabulary_delete",
                                               "vocabulary_update"};

// While the word index and the vocabulary are built, each over every row,
// SQLite sorts the rows in runs of the page cache's size (KiB), each run in
// a helper thread, then merges them. Measured on 9 million rows: 8 to 10 s
// with four threads and runs of 32 MB, 25 s in one thread with one run
// held in a cache of 256 MB.
constexpr int kBuildCacheKib = 32768;
constexpr int kBuildThreads = 4;
constexpr int kDefaultCacheKib = 2000;  // SQLite's default

// Planner hints for table `index`. Without them SQLite may answer
// "woord = ? AND bestand = ?" (asked once per word a run reads) through the
// word index, which for a common word holds a row for almost every
// document; the document index holds at most one row per word of one
// document. Real statistics would not help: they record averages, and the
// average word has fewer rows than the average document.
struct PlannerHint {
  std::string_view field;
  const char* stat;
};
constexpr PlannerHint kPlannerHints[] = {{"woord", "1000000 1000"}, {"bestand", "1000000 20"}};
Status WritePlannerHints(Connection& connection) {
  const std::string operation = "record planner hints";
  // ANALYZE makes sqlite_stat1 (it cannot be created by hand); the limit keeps
  // it from reading a large table.
  Status status = connection.Exec(operation, "PRAGMA analysis_limit = 16; ANALYZE \"index\";");
  if (!status.ok()) return status;
  status = connection.Exec(operation, "DELETE FROM sqlite_stat1 WHERE tbl = 'index' COLLATE NOCASE;");
  if (!status.ok()) return status;
  for (const PlannerHint& hint : kPlannerHints) {
    const std::string index = IndexOnField(connection, kWordTable, hint.field);
    if (index.empty()) continue;
    CachedStatement insert(&connection);
    status = insert.Prepare(operation, "INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES ('index', ?1, ?2)");
    if (!status.ok()) return status;
    BindText(insert.get(), 1, index);
    BindText(insert.get(), 2, hint.stat);
    const int rc = sqlite3_step(insert.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  }
  return connection.Exec(operation, "PRAGMA analysis_limit = 0; ANALYZE sqlite_schema;");
}

bool HasPlannerHints(Connection& connection) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find planner hints",
                    "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_stat1'")
           .ok() ||
      sqlite3_step(statement.get()) != SQLITE_ROW) {
    return false;
  }
  CachedStatement rows(&connection);
  if (!rows.Prepare("find planner hints",
                    "SELECT 1 FROM sqlite_stat1 WHERE tbl = 'index' COLLATE NOCASE AND idx IS NOT NULL")
           .ok()) {
    return false;
  }
  return sqlite3_step(rows.get()) == SQLITE_ROW;
}

// Counts the rows of each word into the vocabulary. The words are read
// from the word index, where all letter-case forms of a word lie together:
// the forms met are counted until the word changes, so memory holds one
// word's forms at a time. A form met again later (the index may mix forms
// of equal words that differ after a NUL) adds to its row.
// REQUIRES: the vocabulary table exists and is empty.
Status FillVocabulary(Connection& connection) {
  const std::string operation = "fill the word vocabulary";
  CachedStatement words(&connection);
  Status status = words.Prepare(operation, "SELECT " + QuoteName(kWordField) + " FROM " +
                                               QuoteName(kWordTable) + " WHERE " +
                                               QuoteName(kWordField) + " IS NOT NULL ORDER BY " +
                                               QuoteName(kWordField));
  if (!status.ok()) return status;
  CachedStatement add(&connection);
  status = add.Prepare(operation, "INSERT INTO " + QuoteName(kVocabularyTable) +
                                      "(woord, uses) VALUES (?1, ?2) ON CONFLICT (woord COLLATE "
                                      "BINARY) DO UPDATE SET uses = uses + excluded.uses");
  if (!status.ok()) return status;
  std::map<std::string, std::int64_t> forms;  // of the word being counted
  std::string word, folded;
  const auto store = [&]() -> Status {
    for (const auto& [form, uses] : forms) {
      BindText(add.get(), 1, form);
      sqlite3_bind_int64(add.get(), 2, uses);
      const int rc = sqlite3_step(add.get());
      sqlite3_reset(add.get());
      if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    }
    forms.clear();
    return Status();
  };
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(words.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(words.get(), 0));
    const std::string_view form(text != nullptr ? text : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(words.get(), 0)));
    word.assign(form);
    for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (word != folded) {
      status = store();
      if (!status.ok()) return status;
      folded.swap(word);
    }
    ++forms[std::string(form)];
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return store();
}

// Creates the vocabulary and its triggers; `fill` also counts the rows the
// table holds already. REQUIRES: inside a transaction or savepoint.
Status CreateVocabulary(Connection& connection, bool fill) {
  const std::string operation = "create the word vocabulary";
  const bool existed = TableExists(connection, kVocabularyTable);
  for (const char* sql : {kVocabularyDdl, kVocabularyInsertTrigger, kVocabularyDeleteTrigger,
                          kVocabularyUpdateTrigger}) {
    Status status = connection.Exec(operation, sql);
    if (!status.ok()) return status;
  }
  if (fill && !existed) {
    Status status = FillVocabulary(connection);
    if (!status.ok()) return status;
  }
  return Status();
}

// Runs `body` inside a savepoint: all of it or nothing.
bool VocabularyComplete(Connection& connection) {
  if (!TableExists(connection, kVocabularyTable)) return false;
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("find the vocabulary triggers",
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
                    "AND name IN (?2, ?3, ?4)")
           .ok()) {
    return false;
  }
  BindText(statement.get(), 1, kWordTable);
  for (int i = 0; i < 3; ++i) BindText(statement.get(), i + 2, kVocabularyTriggers[i]);
  return sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_int(statement.get(), 0) == 3;
}

// True when table `index` has everything searches rely on: its word index,
// the whole vocabulary with its triggers, and the planner hints.
bool WordIndexesComplete(Connection& connection) {
  if (!TableExists(connection, kWordTable)) return true;  // nothing to index
  return !IndexOnField(connection, kWordTable, kWordField).empty() &&
         VocabularyComplete(connection) && HasPlannerHints(connection);
}

// Drops the vocabulary with its triggers, whichever of them exist.
// REQUIRES: inside a transaction.
Status DropVocabulary(Connection& connection, std::string_view operation) {
  for (const char* trigger : kVocabularyTriggers) {
    Status status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    if (!status.ok()) return status;
  }
  return connection.Exec(operation, "DROP TABLE IF EXISTS " + QuoteName(kVocabularyTable) + ";");
}

// Drops what a bulk load defers: the vocabulary triggers, the vocabulary
// and the word index. REQUIRES: inside a transaction.
Status DropWordIndexes(Connection& connection) {
  const std::string operation = "defer the word indexes";
  Status status = DropVocabulary(connection, operation);
  for (std::string index = IndexOnField(connection, kWordTable, kWordField);
       status.ok() && !index.empty(); index = IndexOnField(connection, kWordTable, kWordField)) {
    status = connection.Exec(operation, "DROP INDEX " + QuoteName(index) + ";");
  }
  return status;
}

// Builds what WordIndexesComplete finds missing: each in one statement over
// the whole table (a sort, then pages written in order), far cheaper than
// the same rows added one by one. REQUIRES: inside a transaction.
Status BuildMissingWordIndexes(Connection& connection) {
  const std::string operation = "build the word indexes";
  bool built = false;
  if (IndexOnField(connection, kWordTable, kWordField).empty()) {
    Status status = connection.Exec(
        operation, "CREATE INDEX " + QuoteName(SqliteIndexName(kWordTable, kWordField)) + " ON " +
                       QuoteName(kWordTable) + " (" + QuoteName(kWordField) + ");");
    if (!status.ok()) return status;
    built = true;
  }
  if (!VocabularyComplete(connection)) {
    // Without all its triggers it may have missed rows: counted anew.
    Status status = DropVocabulary(connection, operation);
    if (status.ok()) status = CreateVocabulary(connection, true);
    if (!status.ok()) return status;
    built = true;
  }
  if (built || !HasPlannerHints(connection)) return WritePlannerHints(connection);
  return Status();
}

// BuildMissingWordIndexes with the page cache and the helper threads its
// sorts want; afterwards the connection has SQLite's defaults again.
Status BuildWordIndexes(Connection& connection) {
  const std::string operation = "build the word indexes";
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBuildCacheKib) +
                                       "; PRAGMA threads = " + std::to_string(kBuildThreads) + ";");
  Status status = BuildMissingWordIndexes(connection);
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kDefaultCacheKib) +
                                       "; PRAGMA threads = 0;");
  return status;
}


}  // namespace

bool IsLayoutTable(std::string_view name) { return EqualsNoCase(name, kVocabularyTable); }

Status CheckIndexSchema(Connection& connection) {
  const std::string& path = connection.path();
  const auto refuse = [&path](const std::string& why) {
    return Status::Failure(kNotAnIndexDatabase, "open " + path + ": not an index database (" + why + ")");
  };
  for (const KnownTable& table : kIndexSchema) {
    std::vector<ColumnInfo> columns;
    std::string stored_name;
    Status status = TableColumns(connection, table.name, &columns, &stored_name);
    if (status.number() == kTableNotFound) {
      return refuse("it has no table " + std::string(table.name));
    }
    if (!status.ok()) {
      const std::string message = sqlite3_errmsg(connection.db());
      const int code = sqlite3_errcode(connection.db()) & 0xff;
      if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT) {
        return refuse(message);
      }
      return status;
    }
    for (std::string_view field : table.fields) {
      const bool present = std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
        return EqualsNoCase(c.name, field);
      });
      if (!present) {
        return refuse("table " + std::string(table.name) + " has no field " + std::string(field));
      }
    }
  }
  return Status();
}

Status TableCreated(Connection& connection, std::string_view table, bool has_word_field) {
  if (!EqualsNoCase(table, kWordTable) || !has_word_field) return Status();
  return CreateVocabulary(connection, false);
}

Status IndexCreated(Connection& connection, std::string_view table) {
  if (!EqualsNoCase(table, kWordTable)) return Status();
  return WritePlannerHints(connection);
}

// What is missing came from an earlier version (no vocabulary, no planner
// hints), or from a bulk load that never ended (no word index, no
// vocabulary). A bulk load still at work holds the lock and is left alone.
// A failure (a read-only file, a writer that holds the write lock for
// longer than the busy timeout) leaves the file as it was; searches then
// do without what is missing.
void RepairIndexFile(Connection& connection) {
  if (WordIndexesComplete(connection)) return;
  if (connection.ReadOnly()) return;
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  const std::string operation = "repair the index database";
  if (!connection.Exec(operation, "BEGIN IMMEDIATE;").ok()) return;
  // Checked again under the write lock: another program may have done it meanwhile.
  Status status;
  if (!WordIndexesComplete(connection)) status = BuildWordIndexes(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
}

Status DeferWordIndexes(Connection& connection, BulkLock* lock, bool* deferred) {
  *deferred = false;
  const std::string operation = "defer the word indexes";
  if (lock->held()) {
    *deferred = true;
    return Status();
  }
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported,
                           operation + " in " + connection.path() + ": a transaction is open");
  }
  if (connection.ReadOnly() || !TableExists(connection, kWordTable)) return Status();
  // Taken before the file changes and let go only once it is whole again.
  if (!lock->TryAcquire(connection.path())) return Status();
  Status status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  if (!status.ok()) {
    lock->Release();
    return status;
  }
  bool empty = false;
  {
    CachedStatement any(&connection);
    status = any.Prepare(operation, "SELECT 1 FROM " + QuoteName(kWordTable) + " LIMIT 1");
    if (status.ok()) {
      const int rc = sqlite3_step(any.get());
      if (rc == SQLITE_DONE) {
        empty = true;
      } else if (rc != SQLITE_ROW) {
        status = connection.Error(operation, rc);
      }
    }
  }
  if (status.ok() && empty) status = DropWordIndexes(connection);
  if (status.ok() && empty) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok() || !empty) {
    if (connection.InTransaction()) (void)connection.Exec(operation, "ROLLBACK;");
    lock->Release();
    return status;
  }
  connection.NoteWrite();
  // The load reads little but the pages it writes, and a map would keep
  // every page it touched in the process's memory.
  engine::MapFile(connection, false);
  *deferred = true;
  return Status();
}

Status RestoreWordIndexes(Connection& connection, BulkLock* lock) {
  const std::string operation = "restore the word indexes";
  if (!lock->held()) return Status();
  if (connection.InTransaction()) {
    return Status::Failure(kNotSupported,
                           operation + " in " + connection.path() + ": a transaction is open");
  }
  Status status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  if (status.ok()) status = BuildWordIndexes(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) {
    if (connection.InTransaction()) (void)connection.Exec(operation, "ROLLBACK;");
    return status;  // still held: Close tries again, and after this process the next Open
  }
  connection.NoteWrite();
  lock->Release();
  engine::MapFile(connection, true);
  engine::RestartLogIfOverrun(connection);
  return Status();
}

Status EmptyIndexTable(Connection& connection, const std::string& translated, bool* handled) {
  *handled = false;
  // Emptying the index table row by row would run the vocabulary trigger
  // for every row; without it SQLite drops the table's pages at once.
  std::vector<SqlToken> tokens;
  if (!LexSql(translated, &tokens).ok()) return Status();
  std::vector<const SqlToken*> s;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kSpace && token.kind != SqlToken::Kind::kComment) {
      s.push_back(&token);
    }
  }
  while (!s.empty() && s.back()->text == ";") s.pop_back();
  if (!(s.size() == 3 && s[0]->kind == SqlToken::Kind::kWord &&
        EqualsNoCase(s[0]->name, "DELETE") && s[1]->kind == SqlToken::Kind::kWord &&
        EqualsNoCase(s[1]->name, "FROM") &&
        (s[2]->kind == SqlToken::Kind::kWord || s[2]->kind == SqlToken::Kind::kQuotedName) &&
        EqualsNoCase(s[2]->name, kWordTable) && TableExists(connection, kVocabularyTable))) {
    return Status();
  }
  *handled = true;
  const std::string operation = "empty table index";
  Status status = InSavepoint(connection, operation, [&]() {
    Status step = connection.Exec(operation, "DROP TRIGGER IF EXISTS \"vocabulary_delete\";");
    if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"index\";");
    if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"vocabulary\";");
    if (step.ok()) step = connection.Exec(operation, kVocabularyDeleteTrigger);
    return step;
  });
  if (status.ok()) connection.NoteWrite();
  return status;
}

std::string CountRowsSql(Connection& connection, std::string_view table, bool use_vocabulary) {
  if (use_vocabulary && EqualsNoCase(table, kWordTable) && WordIndexesComplete(connection)) {
    // The vocabulary counts the rows of every word; the rows without one
    // are found through the word index. One statement: one view of the file.
    return "SELECT (SELECT coalesce(sum(uses), 0) FROM " + QuoteName(kVocabularyTable) +
           ") + (SELECT count(*) FROM " + QuoteName(kWordTable) + " WHERE " +
           QuoteName(kWordField) + " IS NULL)";
  }
  return "SELECT count(*) FROM " + QuoteName(table);
}

bool HasVocabulary(Connection& connection) { return TableExists(connection, kVocabularyTable); }

bool IsWordCrosstab(Connection& connection, std::string_view table, std::string_view pivot) {
  // Looked up for every search: a bulk load drops the vocabulary and a
  // repair builds it while this connection stays open. Whenever it exists it
  // is complete (both happen in one transaction).
  return EqualsNoCase(table, kWordTable) && EqualsNoCase(pivot, kWordField) &&
         TableExists(connection, kVocabularyTable);
}

Status PlanWordCrosstab(Connection& connection, const CrosstabPlanInput& input, bool* empty,
                        std::string* sql, std::vector<std::string>* words) {
  *empty = false;
  sql->clear();
  words->clear();
  const std::string operation = "crosstab query on table " + input.table;
  // Judge each distinct word once. If the criteria name anything but the
  // word (another field), the vocabulary cannot judge them: then the rows
  // are grouped as below.
  OwnedStatement judge;
  const std::string judge_sql =
      "SELECT woord, uses FROM (SELECT woord, uses FROM \"vocabulary\") AS " + input.quoted_table +
      " WHERE (" + input.criteria + ")";
  if (!connection.PrepareOwned(operation, judge_sql, &judge).ok()) return Status();
  // Rows are only ever appended, so the last rowid is near the row count.
  double all_rows = 0;
  CachedStatement last(&connection);
  if (last.Prepare(operation, "SELECT max(rowid) FROM " + QuoteName(input.table)).ok() &&
      sqlite3_step(last.get()) == SQLITE_ROW) {
    all_rows = sqlite3_column_double(last.get(), 0);
  }
  const std::string word_index = IndexOnField(connection, input.table, input.pivot);
  bool few = !word_index.empty();
  double matching_rows = 0;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
    words->push_back(ColumnText(judge.get(), 0));
    matching_rows += sqlite3_column_double(judge.get(), 1);
    if (words->size() > kMaxBoundWords || matching_rows * kVocabularyPlanShare > all_rows) {
      few = false;  // walking is cheaper: no need to judge the rest
      break;
    }
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(operation, rc);
  if (words->empty()) {
    *empty = true;
  } else if (few) {
    // Few rows: fetch them word by word through the word index and sort.
    // The criteria are applied again to each row, so a row matches
    // exactly when it would without the vocabulary.
    std::string marks;
    for (std::size_t i = 0; i < words->size(); ++i) marks += i ? ", ?" : "?";
    *sql = input.select + " INDEXED BY " + QuoteName(word_index) + " WHERE " +
           input.pivot_column + " IN (" + marks + ") AND (" + input.criteria + ")" +
           input.not_null + input.order;
  }
  if (sql->empty()) words->clear();
  return Status();
}

}  // namespace quorvel::platform
