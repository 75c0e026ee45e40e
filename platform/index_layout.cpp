#include "platform/index_layout.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/engine/grouping_crosstab.h"
#include "platform/engine/table_recordset.h"
#include "platform/like_pattern.h"
#include "platform/sql_translate.h"
#include "platform/vocabulary_copy.h"

namespace quorvel::platform {

using engine::BindText;
using engine::CachedStatement;
using engine::ColumnInfo;
using engine::ColumnText;
using engine::ColumnView;
using engine::Connection;
using engine::IndexOnField;
using engine::InSavepoint;
using engine::OwnedStatement;
using engine::TableColumns;
using engine::TableExists;

namespace {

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

constexpr std::string_view kIndexName = "index";
constexpr std::string_view kWoord = "woord";
constexpr std::string_view kBestand = "bestand";
constexpr std::string_view kWoordId = "woordID";

// ---------------------------------------------------------------------------
// The layout of numbers.

// A pair's number is its document's number times 2^32 plus its place
// among that document's pairs, in the order they were added: the pairs lie
// by document, each document's pairs one range of numbers, so no index of
// the pairs by document is needed. A pair without a document lies with
// number 0, which no document has.
#define QUORVEL_FIRST_PAIR_OF(document) "((" document ") << 32)"
#define QUORVEL_PAIRS_OF(document) \
  " BETWEEN " QUORVEL_FIRST_PAIR_OF(document) " AND " QUORVEL_FIRST_PAIR_OF(document) " + 4294967295"
constexpr int kPlaceBits = 32;

// A document's `modified` is the modification time of the file as it was
// read (nanoseconds since 1970), Null when none was recorded.
constexpr char kTablesDdl[] =
    "CREATE TABLE \"documents\"(number INTEGER PRIMARY KEY, bestand TEXT NOT NULL UNIQUE, "
    "modified INTEGER);"
    "CREATE TABLE \"words\"(number INTEGER PRIMARY KEY, woord TEXT COLLATE NOCASE NOT NULL, "
    "uses INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX \"words.form\" ON \"words\"(woord COLLATE BINARY);"
    "CREATE TABLE \"pairs\"(pair INTEGER PRIMARY KEY, word INTEGER, woordID INTEGER);";

// The rows of table `index`: a pair without a word or a document stands for
// a row whose woord or bestand is Null. The document is named both ways, so
// that it is found from a pair and its pairs from a document.
#define QUORVEL_INDEX_ROWS                                                        \
  " FROM \"pairs\" AS p LEFT JOIN \"words\" AS w ON w.number = p.word"            \
  " LEFT JOIN \"documents\" AS d ON d.number = p.pair >> 32 AND p.pair"           \
  QUORVEL_PAIRS_OF("d.number")
// A view has no rowid of its own: the pair's number stands for the rowid of
// a row of `index`, which the triggers honour, so that a tool may address a
// row by it ("DELETE FROM index WHERE rowid = 7"). A row that moves to
// another document gets a new one; a rowid cannot be given.
constexpr char kViewsDdl[] =
    "CREATE VIEW \"index\"(woord, bestand, woordID, rowid) AS "
    "SELECT w.woord, d.bestand, p.woordID, p.pair" QUORVEL_INDEX_ROWS ";"
    "CREATE VIEW \"index_rows\"(pair, woord, bestand, woordID) AS "
    "SELECT p.pair, w.woord, d.bestand, p.woordID" QUORVEL_INDEX_ROWS ";";
#undef QUORVEL_INDEX_ROWS

// The numbers of a row's word and document, made when new.
#define QUORVEL_NUMBERS_OF_NEW                                                        \
  "INSERT INTO \"documents\"(bestand) SELECT new.bestand WHERE new.bestand IS NOT NULL " \
  "ON CONFLICT DO NOTHING; "                                                          \
  "INSERT INTO \"words\"(woord) SELECT new.woord WHERE new.woord IS NOT NULL "        \
  "ON CONFLICT DO NOTHING; "
#define QUORVEL_WORD_OF(row) \
  "(SELECT number FROM \"words\" WHERE woord = " row ".woord COLLATE BINARY)"
#define QUORVEL_DOCUMENT_OF(row) \
  "coalesce((SELECT number FROM \"documents\" WHERE bestand = " row ".bestand), 0)"
// The number of a new pair of a document: after its last one.
#define QUORVEL_NEXT_PAIR_OF(document)                                                    \
  "(SELECT coalesce(max(q.pair) + 1, " QUORVEL_FIRST_PAIR_OF(document) ") FROM \"pairs\" " \
  "AS q WHERE q.pair" QUORVEL_PAIRS_OF(document) ")"
#define QUORVEL_ADD_PAIR_OF_NEW                                                          \
  "INSERT INTO \"pairs\"(pair, word, woordID) VALUES ("                                  \
  QUORVEL_NEXT_PAIR_OF(QUORVEL_DOCUMENT_OF("new")) ", " QUORVEL_WORD_OF("new") ", "     \
  "new.woordID); END;"
// A pair that moves to another document goes after that document's pairs.
#define QUORVEL_SET_PAIR_TO_NEW                                                        \
  "UPDATE \"pairs\" SET word = " QUORVEL_WORD_OF("new") ", woordID = new.woordID, "    \
  "pair = CASE WHEN pair >> 32 = " QUORVEL_DOCUMENT_OF("new") " THEN pair ELSE "       \
  QUORVEL_NEXT_PAIR_OF(QUORVEL_DOCUMENT_OF("new")) " END WHERE pair = "
#define QUORVEL_REFUSE_ROWID(test)                                                     \
  "SELECT RAISE(ABORT, 'the rowid of a row of index is the number of its pair: leave it "  \
  "out') WHERE " test "; "
constexpr const char* kViewTriggers[] = {
    "CREATE TRIGGER \"index_insert\" INSTEAD OF INSERT ON \"index\" BEGIN "
    QUORVEL_REFUSE_ROWID("new.rowid IS NOT NULL") QUORVEL_NUMBERS_OF_NEW QUORVEL_ADD_PAIR_OF_NEW,
    "CREATE TRIGGER \"index_delete\" INSTEAD OF DELETE ON \"index\" BEGIN "
    "DELETE FROM \"pairs\" WHERE pair = old.rowid; END;",
    "CREATE TRIGGER \"index_update\" INSTEAD OF UPDATE ON \"index\" BEGIN "
    QUORVEL_REFUSE_ROWID("new.rowid IS NOT old.rowid") QUORVEL_NUMBERS_OF_NEW
    QUORVEL_SET_PAIR_TO_NEW "old.rowid; END;",
    "CREATE TRIGGER \"index_rows_insert\" INSTEAD OF INSERT ON \"index_rows\" BEGIN "
    QUORVEL_NUMBERS_OF_NEW QUORVEL_ADD_PAIR_OF_NEW,
    "CREATE TRIGGER \"index_rows_delete\" INSTEAD OF DELETE ON \"index_rows\" BEGIN "
    "DELETE FROM \"pairs\" WHERE pair = old.pair; END;",
    "CREATE TRIGGER \"index_rows_update\" INSTEAD OF UPDATE ON \"index_rows\" BEGIN "
    QUORVEL_NUMBERS_OF_NEW QUORVEL_SET_PAIR_TO_NEW "old.pair; END;",
};
#undef QUORVEL_NUMBERS_OF_NEW
#undef QUORVEL_WORD_OF
#undef QUORVEL_DOCUMENT_OF
#undef QUORVEL_NEXT_PAIR_OF
#undef QUORVEL_ADD_PAIR_OF_NEW
#undef QUORVEL_REFUSE_ROWID
#undef QUORVEL_SET_PAIR_TO_NEW

// The counts of the vocabulary, kept by triggers on the pairs; a word whose
// last pair goes leaves the vocabulary. A bulk load drops them (and the
// pairs by word) and counts once at its end.
constexpr const char* kCountTriggerNames[] = {"pairs_count_insert", "pairs_count_delete",
                                              "pairs_count_update"};
#define QUORVEL_COUNT_UP(row) "UPDATE \"words\" SET uses = uses + 1 WHERE number = " row ".word; "
#define QUORVEL_COUNT_DOWN(row)                                                  \
  "UPDATE \"words\" SET uses = uses - 1 WHERE number = " row ".word; "          \
  "DELETE FROM \"words\" WHERE number = " row ".word AND uses <= 0; "
constexpr const char* kCountTriggers[] = {
    "CREATE TRIGGER \"pairs_count_insert\" AFTER INSERT ON \"pairs\" WHEN new.word IS NOT NULL "
    "BEGIN " QUORVEL_COUNT_UP("new") "END;",
    "CREATE TRIGGER \"pairs_count_delete\" AFTER DELETE ON \"pairs\" WHEN old.word IS NOT NULL "
    "BEGIN " QUORVEL_COUNT_DOWN("old") "END;",
    "CREATE TRIGGER \"pairs_count_update\" AFTER UPDATE OF word ON \"pairs\" "
    "WHEN old.word IS NOT new.word BEGIN " QUORVEL_COUNT_UP("new") QUORVEL_COUNT_DOWN("old")
    "END;",
};
#undef QUORVEL_COUNT_UP
#undef QUORVEL_COUNT_DOWN
constexpr char kRecount[] =
    "UPDATE \"words\" SET uses = (SELECT count(*) FROM \"pairs\" WHERE word = \"words\".number);"
    "DELETE FROM \"words\" WHERE uses <= 0;";

// The indexes that table `index`'s own indexes stand for.
constexpr char kWordsInOrder[] = "words.woord";
constexpr char kWordsInOrderDdl[] =
    "CREATE INDEX IF NOT EXISTS \"words.woord\" ON \"words\"(woord);";
// What stands for the words in order while a bulk load defers them: an
// index of that name that holds no word, so costs nothing to keep. Its name
// tells the end of the load, or the repair after a crash, to build it.
constexpr char kWordsInOrderDeferredDdl[] =
    "DROP INDEX \"words.woord\"; CREATE INDEX \"words.woord\" ON \"words\"(woord) WHERE 0;";
constexpr char kPairsByWord[] = "pairs.word";
// By word, then by pair number: by document.
constexpr char kPairsByWordDdl[] =
    "CREATE INDEX IF NOT EXISTS \"pairs.word\" ON \"pairs\"(word);";
// The pairs lie by document already; that table `index` has an index on
// bestand is kept as an index of this name that holds no pair.
constexpr char kPairsByDocument[] = "pairs.document";
constexpr char kPairsByDocumentDdl[] =
    "CREATE INDEX IF NOT EXISTS \"pairs.document\" ON \"pairs\"(word) WHERE 0;";

// The copy of the vocabulary (see platform/vocabulary_copy.h) that the
// searches judge their criteria on: at most one row, which triggers on the
// words delete as soon as a word is added, goes or changes its form or its
// number, so that every writer (an outside tool or an earlier program as
// well) leaves no stale copy behind; a missing row means "judge the words
// themselves". A change of uses leaves it: the copy's uses are an estimate,
// only ever used to plan how the pairs are read.
constexpr char kWordCopyTable[] = "words_copy";
constexpr char kWordCopyDdl[] =
    "CREATE TABLE IF NOT EXISTS \"words_copy\"(one INTEGER PRIMARY KEY CHECK (one = 1), "
    "copy BLOB NOT NULL);";
constexpr const char* kWordCopyTriggerNames[] = {"words_copy_insert", "words_copy_delete",
                                                 "words_copy_update"};
// By its key, not "DELETE FROM" alone: that would clear the table's page,
// and so write it, at every new word of a run.
#define QUORVEL_DROP_WORD_COPY "BEGIN DELETE FROM \"words_copy\" WHERE one = 1; END;"
constexpr const char* kWordCopyTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS \"words_copy_insert\" AFTER INSERT ON \"words\" "
    QUORVEL_DROP_WORD_COPY,
    "CREATE TRIGGER IF NOT EXISTS \"words_copy_delete\" AFTER DELETE ON \"words\" "
    QUORVEL_DROP_WORD_COPY,
    "CREATE TRIGGER IF NOT EXISTS \"words_copy_update\" AFTER UPDATE OF number, woord ON "
    "\"words\" " QUORVEL_DROP_WORD_COPY,
};
#undef QUORVEL_DROP_WORD_COPY
// The copy's size, read only while every trigger that keeps it is there
// (length() of a value does not read it).
constexpr char kWordCopySize[] =
    "SELECT length(copy) FROM \"words_copy\" WHERE one = 1 AND (SELECT count(*) FROM sqlite_schema "
    "WHERE type = 'trigger' AND tbl_name = 'words' AND name IN ('words_copy_insert', "
    "'words_copy_delete', 'words_copy_update')) = 3";
// How long a writer waits for the write lock to make the copy before it
// leaves that to a later one (ms).
constexpr int kWordCopyWaitMs = 50;
// Matching words a search judging on the copy makes room for at once, once
// more than kFewWords match.
constexpr std::size_t kReservedWords = std::size_t{1} << 16;
constexpr std::size_t kFewWords = 1024;

constexpr std::string_view kLayoutTables[] = {"documents", "words", "pairs", "index_rows",
                                              "vocabulary", kWordCopyTable};

// While the pairs by word are built over every pair, SQLite sorts them in
// runs of the page cache's size (KiB), then merges them. Small runs sort
// fastest: large ones cost up to three times as much, and helper threads
// gain nothing on them.
constexpr int kBuildCacheKib = 2000;
constexpr int kBuildThreads = 0;
constexpr int kDefaultCacheKib = 2000;  // SQLite's default
// The page cache of a bulk load (KiB): enough for the words and their forms
// of a large site.
constexpr int kBulkCacheKib = 65536;

// Fetching the pairs of the matching words by word number and sorting them
// costs a few times what walking the documents in order costs per pair:
// past one pair in kFetchShare the walk is cheaper.
constexpr double kFetchShare = 4.0;
// A fetch holds every matching pair in memory (about 50 bytes each, with the
// table it is sorted into) and the pair count it is weighed against is an
// estimate from a few documents, which a site of unequal documents can put
// far too high: past this many matching pairs the documents are walked,
// whose memory does not grow with the pairs.
constexpr double kMaxFetchPairs = 1 << 20;
// Reading a document's name by its number costs about what reading eight
// names in `bestand` order does: the names of more than one document in
// kNameScanShare are read in order, the wanted kept.
constexpr std::size_t kNameScanShare = 8;
// Reading a pair by word costs a fraction of looking into a document's
// pairs: the walk covers documents by the pairs of at most kMaxCoverWords
// of the most used matching words, as long as their pairs are fewer than
// kCoverShare times the documents.
constexpr std::size_t kMaxCoverWords = 16;
constexpr double kCoverShare = 2.0;
// A fetch finds its documents by number in a table of at most this many
// entries per matching pair.
constexpr std::size_t kDensePlaceShare = 8;
// A walk looks the matched words up in a table of this many numbers at most.
constexpr std::int64_t kMaxWalkTable = std::int64_t{1} << 24;

// Pairs added by one statement at most; a batch is cut into powers of two,
// so a handful of statements (each prepared once) serve every size.
constexpr std::size_t kBatchLog2 = 6;
// Forms a writer remembers the numbers of, at most.
constexpr std::size_t kMaxKnownWords = 1 << 21;

bool SchemaHas(Connection& connection, std::string_view type, std::string_view name) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("read the schema",
                    "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2 COLLATE NOCASE")
           .ok()) {
    return false;
  }
  BindText(statement.get(), 1, type);
  BindText(statement.get(), 2, name);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

bool HasNumbersLayout(Connection& connection) { return SchemaHas(connection, "view", kIndexName); }

// True when the pairs are numbered by document (see QUORVEL_PAIRS_OF); an
// earlier file of numbers kept each pair's document beside it, and is
// converted by the first writer that opens it.
// Asked of the schema SQLite holds, without a statement: the writer asks it
// for every batch of pairs.
bool PairsByDocument(Connection& connection) {
  return sqlite3_table_column_metadata(connection.db(), "main", "pairs", "pair", nullptr, nullptr,
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
}

// True when the documents keep the time of their file (a file of numbers
// made before they did gets the column from the first writer that opens it).
bool KeepsDocumentTimes(Connection& connection) {
  return sqlite3_table_column_metadata(connection.db(), "main", "documents", "modified", nullptr,
                                       nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}
constexpr char kDocumentTimesDdl[] = "ALTER TABLE \"documents\" ADD COLUMN modified INTEGER;";

// True when the words in order stand deferred by a bulk load.
bool WordsInOrderDeferred(Connection& connection) {
  CachedStatement statement(&connection);
  if (!statement
           .Prepare("read the schema",
                    "SELECT 1 FROM pragma_index_list('words') WHERE name = ?1 AND partial")
           .ok()) {
    return false;
  }
  BindText(statement.get(), 1, kWordsInOrder);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// True when the pairs by word, the words in order and the counts are there
// (a bulk load, or a crash during one, leaves them out).
bool CountsComplete(Connection& connection) {
  if (!SchemaHas(connection, "index", kPairsByWord) || WordsInOrderDeferred(connection)) {
    return false;
  }
  for (const char* trigger : kCountTriggerNames) {
    if (!SchemaHas(connection, "trigger", trigger)) return false;
  }
  return true;
}

Status ExecAll(Connection& connection, std::string_view operation,
               const std::vector<const char*>& statements) {
  for (const char* sql : statements) {
    Status status = connection.Exec(operation, sql);
    if (!status.ok()) return status;
  }
  return Status();
}

Status DropCountTriggers(Connection& connection, std::string_view operation) {
  for (const char* trigger : kCountTriggerNames) {
    Status status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    if (!status.ok()) return status;
  }
  return Status();
}

// Builds the pairs by word and the words in order (when a bulk load
// deferred them), counts the vocabulary and makes its triggers: each in one
// statement over every pair, far cheaper than pair by pair.
// REQUIRES: inside a transaction.
Status BuildCounts(Connection& connection) {
  const std::string operation = "build the word indexes";
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBuildCacheKib) +
                                       "; PRAGMA threads = " + std::to_string(kBuildThreads) + ";");
  Status status = connection.Exec(operation, kPairsByWordDdl);
  if (status.ok() && WordsInOrderDeferred(connection)) {
    status = connection.Exec(operation, "DROP INDEX " + QuoteName(kWordsInOrder) + ";");
    if (status.ok()) status = connection.Exec(operation, kWordsInOrderDdl);
  }
  if (status.ok()) status = DropCountTriggers(connection, operation);
  if (status.ok()) status = connection.Exec(operation, kRecount);
  if (status.ok()) {
    status = ExecAll(connection, operation,
                     {kCountTriggers[0], kCountTriggers[1], kCountTriggers[2]});
  }
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kDefaultCacheKib) +
                                       "; PRAGMA threads = 0;");
  return status;
}

// True when the file has the table of the copy of the vocabulary and every
// trigger that keeps it.
bool HasWordCopyLayout(Connection& connection) {
  if (!TableExists(connection, kWordCopyTable)) return false;
  for (const char* trigger : kWordCopyTriggerNames) {
    if (!SchemaHas(connection, "trigger", trigger)) return false;
  }
  return true;
}

// Adds what of the table of the copy and its triggers is missing; a
// trigger that was missing may have let the copy go stale, so it goes.
// REQUIRES: inside a transaction.
Status CreateWordCopyLayout(Connection& connection, std::string_view operation) {
  Status status = connection.Exec(operation, kWordCopyDdl);
  if (status.ok()) status = connection.Exec(operation, "DELETE FROM \"words_copy\";");
  for (const char* trigger : kWordCopyTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  return status;
}

// Drops the copy and its triggers (a bulk load makes both again at its end).
// REQUIRES: inside a transaction.
Status DropWordCopy(Connection& connection, std::string_view operation) {
  if (!TableExists(connection, kWordCopyTable)) return Status();
  Status status = connection.Exec(operation, "DELETE FROM \"words_copy\";");
  for (const char* trigger : kWordCopyTriggerNames) {
    if (status.ok()) {
      status = connection.Exec(operation, "DROP TRIGGER IF EXISTS " + QuoteName(trigger) + ";");
    }
  }
  return status;
}

// True when the copy of the vocabulary is there to be read.
bool HasWordCopy(Connection& connection) {
  CachedStatement any(&connection);
  return any.Prepare("read the copy of the words", "SELECT 1 FROM \"words_copy\" WHERE one = 1")
             .ok() &&
         sqlite3_step(any.get()) == SQLITE_ROW;
}

// Makes the copy of the vocabulary from the words as they are, unless the
// file has one, has no words, or holds a word the copy cannot (a form that
// is not text or holds a NUL): searches then judge the words themselves.
// REQUIRES: inside a write transaction; the counts are complete.
Status StoreWordCopy(Connection& connection) {
  const std::string operation = "store the copy of the words";
  if (HasWordCopy(connection)) return Status();
  CachedStatement words(&connection);
  Status status =
      words.Prepare(operation, "SELECT number, uses, woord FROM \"words\" ORDER BY number");
  if (!status.ok()) return status;
  VocabularyCopyWriter writer;
  bool any = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(words.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(words.get(), 2) != SQLITE_TEXT ||
        !writer.Add(sqlite3_column_int64(words.get(), 0), sqlite3_column_int64(words.get(), 1),
                    ColumnText(words.get(), 2))) {
      return Status();
    }
    any = true;
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  if (!any) return Status();
  const std::string packed = writer.Finish();
  CachedStatement insert(&connection);
  status = insert.Prepare(operation, "INSERT INTO \"words_copy\"(one, copy) VALUES (1, ?1)");
  if (!status.ok()) return status;
  rc = sqlite3_bind_blob64(insert.get(), 1, packed.data(), packed.size(), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(insert.get());
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

// Creates the tables, views and triggers, without the secondary indexes.
Status CreateNumbersLayout(Connection& connection, std::string_view operation) {
  Status status = connection.Exec(operation, kTablesDdl);
  if (status.ok()) status = connection.Exec(operation, kViewsDdl);
  for (const char* trigger : kViewTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  for (const char* trigger : kCountTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  if (status.ok()) status = CreateWordCopyLayout(connection, operation);
  return status;
}

// Turns a file of the earlier layout into the layout of numbers, keeping
// every row: documents and words are numbered in the order their first row
// was added, and the pairs keep the order of the rows. REQUIRES: inside a
// transaction; table `index` is a table.
Status ConvertToNumbers(Connection& connection) {
  const std::string operation = "convert the index to numbers";
  Status status = connection.Exec(operation, kTablesDdl);
  if (status.ok()) {
    status = connection.Exec(
        operation,
        "INSERT INTO \"documents\"(bestand) SELECT bestand FROM \"index\" "
        "WHERE bestand IS NOT NULL GROUP BY bestand COLLATE BINARY ORDER BY min(rowid);"
        "INSERT INTO \"words\"(woord, uses) SELECT woord, count(*) FROM \"index\" "
        "WHERE woord IS NOT NULL GROUP BY woord COLLATE BINARY ORDER BY min(rowid);"
        "INSERT INTO \"pairs\"(pair, word, woordID) "
        "SELECT (coalesce(d.number, 0) << 32) + row_number() OVER "
        "(PARTITION BY coalesce(d.number, 0) ORDER BY i.rowid) - 1, w.number, i.woordID "
        "FROM \"index\" AS i "
        "LEFT JOIN \"words\" AS w ON w.woord = i.woord COLLATE BINARY "
        "LEFT JOIN \"documents\" AS d ON d.bestand = i.bestand ORDER BY 1;");
  }
  if (status.ok()) {
    status = connection.Exec(operation,
                             "DROP TRIGGER IF EXISTS \"vocabulary_insert\";"
                             "DROP TRIGGER IF EXISTS \"vocabulary_delete\";"
                             "DROP TRIGGER IF EXISTS \"vocabulary_update\";"
                             "DROP TABLE IF EXISTS \"vocabulary\";"
                             "DROP TABLE \"index\";");
  }
  if (status.ok()) status = connection.Exec(operation, kViewsDdl);
  for (const char* trigger : kViewTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  if (status.ok()) {
    status = ExecAll(connection, operation, {kWordsInOrderDdl, kPairsByDocumentDdl});
  }
  if (status.ok()) status = BuildCounts(connection);
  if (status.ok()) status = CreateWordCopyLayout(connection, operation);
  return status;
}

// Turns a file whose pairs kept their document beside them into pairs
// numbered by document, keeping every pair and the order of each
// document's pairs. REQUIRES: inside a transaction.
Status NumberPairsByDocument(Connection& connection) {
  const std::string operation = "number the pairs by document";
  const bool by_word = SchemaHas(connection, "index", kPairsByWord);
  const bool by_document = SchemaHas(connection, "index", kPairsByDocument);
  Status status = connection.Exec(
      operation,
      "DROP VIEW \"index\"; DROP VIEW \"index_rows\";"
      "CREATE TABLE \"pairs.numbered\"(pair INTEGER PRIMARY KEY, word INTEGER, woordID INTEGER);"
      "INSERT INTO \"pairs.numbered\"(pair, word, woordID) "
      "SELECT (coalesce(document, 0) << 32) + row_number() OVER "
      "(PARTITION BY coalesce(document, 0) ORDER BY rowid) - 1, word, woordID FROM \"pairs\" "
      "ORDER BY 1;"
      "DROP TABLE \"pairs\"; ALTER TABLE \"pairs.numbered\" RENAME TO \"pairs\";");
  if (status.ok()) status = connection.Exec(operation, kViewsDdl);
  for (const char* trigger : kViewTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  if (status.ok() && by_document) status = connection.Exec(operation, kPairsByDocumentDdl);
  // Without the pairs by word (a bulk load's crash) the counts are left to
  // the repair, as they were.
  if (status.ok() && by_word) status = BuildCounts(connection);
  return status;
}

// True when the view `index` shows the numbers of the pairs as its rowid
// (in a file made before it did, its rowid is Null).
bool IndexViewHasRowid(Connection& connection) {
  CachedStatement statement(&connection);
  return statement
             .Prepare("read the schema",
                      "SELECT 1 FROM pragma_table_info('index') WHERE name = 'rowid'")
             .ok() &&
         sqlite3_step(statement.get()) == SQLITE_ROW;
}

// Makes the views and their triggers anew. REQUIRES: inside a transaction.
Status RemakeViews(Connection& connection) {
  const std::string operation = "give table index its rowid";
  Status status = connection.Exec(operation, "DROP VIEW \"index\"; DROP VIEW \"index_rows\";");
  if (status.ok()) status = connection.Exec(operation, kViewsDdl);
  for (const char* trigger : kViewTriggers) {
    if (status.ok()) status = connection.Exec(operation, trigger);
  }
  return status;
}

// Runs `step` in a transaction that takes the write lock at once, when
// `needed` still holds under the lock (another program may have done it).
template <typename Needed, typename Step>
void UnderWriteLock(Connection& connection, std::string_view operation, Needed needed, Step step) {
  if (!connection.Exec(operation, "BEGIN IMMEDIATE;").ok()) return;
  Status status;
  if (needed()) status = step();
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
}

// Tells whether `statement` (in SQLite's dialect) is "DELETE FROM index".
bool DeletesEveryIndexRow(const std::string& statement) {
  std::vector<SqlToken> tokens;
  if (!LexSql(statement, &tokens).ok()) return false;
  std::vector<const SqlToken*> s;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kSpace && token.kind != SqlToken::Kind::kComment) {
      s.push_back(&token);
    }
  }
  while (!s.empty() && s.back()->text == ";") s.pop_back();
  return s.size() == 3 && s[0]->kind == SqlToken::Kind::kWord &&
         EqualsNoCase(s[0]->name, "DELETE") && s[1]->kind == SqlToken::Kind::kWord &&
         EqualsNoCase(s[1]->name, "FROM") &&
         (s[2]->kind == SqlToken::Kind::kWord || s[2]->kind == SqlToken::Kind::kQuotedName) &&
         EqualsNoCase(s[2]->name, kIndexName);
}

// ---------------------------------------------------------------------------
// The crosstab on numbers.

// A word of the vocabulary that meets the criteria.
struct MatchedWord {
  std::int64_t number;
  std::int64_t uses;  // its pairs, as counted
  std::string form;
};
// In ascending order of number.
using MatchedWords = std::vector<MatchedWord>;

// Criteria that only test the word against literals, joined by OR, as the
// searches write them ("( woord LIKE '*term*') OR ( woord = 'term')"): each
// word is tested by one call that tries every literal, with the results the
// engine gives (LIKE as the connection's own, = as the column's NOCASE),
// instead of one call and more expression code per literal. A test that
// stands in the criteria more than once is kept once: a search may name
// the same word as often as its limit allows.
class WordCriteria final {
 public:
  // False when `criteria` is of any other shape: the engine judges it.
  bool Parse(std::string_view criteria) {
    std::vector<SqlToken> all;
    if (!LexSql(criteria, &all).ok()) return false;
    for (const SqlToken& token : all) {
      if (token.kind == SqlToken::Kind::kComment) return false;
      if (token.kind != SqlToken::Kind::kSpace) tokens_.push_back(&token);
    }
    const bool parsed = Alternatives() && next_ == tokens_.size();
    tokens_.clear();
    return parsed;
  }

  // `text` false: the word is stored as a blob, which equals no text.
  bool Matches(std::string_view word, bool text) const {
    for (const LikePattern& pattern : patterns_) {
      if (pattern.Matches(word)) return true;
    }
    if (!text) return false;
    for (const std::string& literal : equal_) {
      if (EqualsNoCase(word, literal)) return true;
    }
    return false;
  }

  // The words of `piece` (each a text) that Matches, in their order, each
  // once.
  void Find(const VocabularyPiece& piece, std::vector<VocabularyPiece::Hit>* hits) const {
    for (const LikePattern& pattern : patterns_) piece.FindLike(pattern, hits);
    for (const std::string& literal : equal_) piece.FindEqual(literal, hits);
    if (patterns_.size() + equal_.size() < 2) return;
    const auto by_word = [](const auto& a, const auto& b) { return a.word < b.word; };
    std::sort(hits->begin(), hits->end(), by_word);
    hits->erase(std::unique(hits->begin(), hits->end(),
                            [](const auto& a, const auto& b) { return a.word == b.word; }),
                hits->end());
  }

 private:
  bool IsPunct(std::string_view text) const {
    return next_ < tokens_.size() && tokens_[next_]->kind == SqlToken::Kind::kPunct &&
           tokens_[next_]->text == text;
  }

  // test (OR test)*
  bool Alternatives() {
    if (!Alternative()) return false;
    while (next_ < tokens_.size() && tokens_[next_]->kind == SqlToken::Kind::kWord &&
           EqualsNoCase(tokens_[next_]->name, "OR")) {
      ++next_;
      if (!Alternative()) return false;
    }
    return true;
  }

  // ( alternatives ) | woord LIKE 'pattern' | woord = 'literal'
  bool Alternative() {
    if (IsPunct("(")) {
      ++next_;
      if (!Alternatives() || !IsPunct(")")) return false;
      ++next_;
      return true;
    }
    if (next_ + 2 >= tokens_.size()) return false;
    const SqlToken& column = *tokens_[next_];
    const SqlToken& op = *tokens_[next_ + 1];
    const SqlToken& literal = *tokens_[next_ + 2];
    if ((column.kind != SqlToken::Kind::kWord && column.kind != SqlToken::Kind::kQuotedName) ||
        !EqualsNoCase(column.name, kWoord) || literal.kind != SqlToken::Kind::kString) {
      return false;
    }
    const bool like = op.kind == SqlToken::Kind::kWord && EqualsNoCase(op.name, "LIKE");
    const bool equal = op.kind == SqlToken::Kind::kPunct && (op.text == "=" || op.text == "==");
    if (!like && !equal) return false;
    next_ += 3;
    std::string text;  // the literal without its quotes, '' as one '
    for (std::size_t i = 1; i + 1 < literal.text.size(); ++i) {
      text += literal.text[i];
      if (literal.text[i] == '\'') ++i;
    }
    // Each distinct test once: LIKE patterns as written, literals of "="
    // as the column compares them.
    if (like) {
      if (pattern_texts_.insert(text).second) patterns_.emplace_back(text);
    } else if (equal_texts_.insert(FoldCase(text)).second) {
      equal_.push_back(std::move(text));
    }
    return true;
  }

  std::vector<const SqlToken*> tokens_;  // while parsing: the tokens but spaces
  std::size_t next_ = 0;
  std::vector<LikePattern> patterns_;
  std::vector<std::string> equal_;
  std::unordered_set<std::string> pattern_texts_;  // of patterns_
  std::unordered_set<std::string> equal_texts_;    // of equal_, folded
};

// The distinct values of one document's matching words, each in the form of
// its first pair, in the order NOCASE gives.
void DistinctWords(std::vector<std::pair<std::int64_t, const std::string*>>* forms,
                   std::vector<std::string>* values) {
  values->clear();
  std::sort(forms->begin(), forms->end(), [](const auto& a, const auto& b) {
    const int c = engine::CompareAs(true, *a.second, *b.second);
    return c < 0 || (c == 0 && a.first < b.first);
  });
  const std::string* previous = nullptr;
  for (const auto& [pair, form] : *forms) {
    if (previous != nullptr && engine::CompareAs(true, *previous, *form) == 0) continue;
    values->push_back(*form);
    previous = form;
  }
}

// The highest document number, which is about the number of documents:
// they are numbered as they come. 0 when there are none.
std::size_t LastDocument(Connection& connection) {
  CachedStatement last(&connection);
  if (last.Prepare("read the documents", "SELECT max(rowid) FROM \"documents\"").ok() &&
      sqlite3_step(last.get()) == SQLITE_ROW) {
    return static_cast<std::size_t>(std::max<std::int64_t>(sqlite3_column_int64(last.get(), 0), 0));
  }
  return 0;
}

// Document number -> a place: in a table by number while that takes no more
// than kDensePlaceShare entries per pair it is made for (documents are
// numbered as they come, so a table holds them without gaps), the other
// numbers hashed.
class DocumentPlaces final {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  DocumentPlaces(std::size_t last, std::size_t pairs) {
    if (last < kDensePlaceShare * pairs + kDensePlaceShare) table_.assign(last + 1, kNone);
  }

  // The place of `number`, which becomes `next` when it has none yet.
  std::size_t Place(std::int64_t number, std::size_t next) {
    if (number >= 0 && static_cast<std::size_t>(number) < table_.size()) {
      std::size_t& place = table_[static_cast<std::size_t>(number)];
      if (place == kNone) place = next;
      return place;
    }
    return hashed_.emplace(number, next).first->second;
  }

  // The place of `number`, or kNone.
  std::size_t Find(std::int64_t number) const {
    if (number >= 0 && static_cast<std::size_t>(number) < table_.size()) {
      return table_[static_cast<std::size_t>(number)];
    }
    const auto found = hashed_.find(number);
    return found == hashed_.end() ? kNone : found->second;
  }

 private:
  std::vector<std::size_t> table_;
  std::unordered_map<std::int64_t, std::size_t> hashed_;
};

// The rows of a search whose matching words are known by number. Either
// the pairs of those words are fetched by word and sorted by document
// (few pairs match), or the documents are walked in `bestand` order, each
// with its pairs (many match); either way a row holds its document's
// matching words and no more rows than the plan needs are in memory.
class NumbersCrosstab final : public Crosstab {
 public:
  NumbersCrosstab(std::shared_ptr<Connection> connection, MatchedWords matched)
      : connection_(std::move(connection)), matched_(std::move(matched)) {}

  // Reads every matching pair through the pairs by word; the rows then
  // come from memory. Past kMaxFetchPairs (the uses it was planned by are
  // an estimate) the documents are walked instead.
  Status StartFetching() {
    bool too_many = false;
    Status status = Fetch(&too_many);
    if (!status.ok()) return status;
    if (too_many) return StartWalking();
    fetching_ = true;
    return NextFetched();
  }

  // Walks the documents in `bestand` order.
  Status StartWalking() {
    const std::string operation = "read the crosstab";
    // Every pair is looked up: by position, when the numbers are dense
    // enough for a table of them.
    const std::int64_t highest = matched_.empty() ? 0 : matched_.back().number;
    if (highest < kMaxWalkTable) {
      by_number_.assign(static_cast<std::size_t>(std::max<std::int64_t>(highest, 0)) + 1, nullptr);
      for (const MatchedWord& word : matched_) {
        if (word.number >= 0) by_number_[static_cast<std::size_t>(word.number)] = &word.form;
      }
    }
    Status status = connection_->PrepareOwned(
        operation, "SELECT number, bestand FROM \"documents\" ORDER BY bestand", &documents_);
    if (status.ok()) {
      status = connection_->PrepareOwned(
          operation, "SELECT word, pair FROM \"pairs\" WHERE pair" QUORVEL_PAIRS_OF("?1"),
          &pairs_);
    }
    if (!status.ok()) return status;
    return NextWalked();
  }

  bool AtEnd() const override { return at_end_; }

  Status MoveNext() override {
    const Status status = engine::CheckCrosstabMove(*connection_, at_end_);
    if (!status.ok()) return status;
    if (fetching_) return NextFetched();
    return walk_in_one_ ? NextWalkedInOne() : NextWalked();
  }

  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

  // Each matching word is marked once; a row then ORs the marks of its
  // pairs' words, and the walk reads no more of a document's pairs once
  // the row holds every mark any matching word has.
  bool UseMarks(const MarkValue& mark, std::size_t blocks) override {
    blocks_ = blocks;
    const std::int64_t highest = matched_.empty() ? -1 : matched_.back().number;
    // A table by number pays when every pair is looked up (the walk); the
    // pairs fetched know their word's slot.
    slot_by_number_.assign(!fetching_ && highest >= 0 && highest < kMaxWalkTable
                               ? static_cast<std::size_t>(highest) + 1
                               : 0,
                           kNoSlot);
    mark_table_.assign(matched_.size() * blocks, 0);
    reachable_.assign(blocks, 0);
    ValueMarks marks;
    for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
      marks.assign(blocks, 0);
      mark(matched_[slot].form, &marks);
      for (std::size_t b = 0; b < blocks; ++b) {
        mark_table_[slot * blocks + b] = marks[b];
        reachable_[b] |= marks[b];
      }
      const std::int64_t word = matched_[slot].number;
      if (word >= 0 && static_cast<std::size_t>(word) < slot_by_number_.size()) {
        slot_by_number_[static_cast<std::size_t>(word)] = slot;
      }
    }
    // The current row was read with its values.
    row_marks_.assign(blocks, 0);
    for (const std::string& value : values_) {
      marks.assign(blocks, 0);
      mark(value, &marks);
      for (std::size_t b = 0; b < blocks; ++b) row_marks_[b] |= marks[b];
    }
    values_.clear();
    marking_ = true;
    if (!fetching_ && !at_end_ && Uniform()) StartWalkingInOne();
    return true;
  }

  const ValueMarks& RowMarks() const override { return row_marks_; }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  struct FetchedPair {
    std::size_t document;  // position among the names
    std::int64_t pair;
    std::size_t slot;      // the word's position in matched_
  };

  // The position of matching word `word` in matched_ (the slot of its marks
  // in mark_table_), or kNoSlot.
  std::size_t SlotOf(std::int64_t word) const {
    if (word >= 0 && static_cast<std::size_t>(word) < slot_by_number_.size()) {
      return slot_by_number_[static_cast<std::size_t>(word)];
    }
    const auto found =
        std::lower_bound(matched_.begin(), matched_.end(), word,
                         [](const MatchedWord& a, std::int64_t number) { return a.number < number; });
    return found != matched_.end() && found->number == word
               ? static_cast<std::size_t>(found - matched_.begin())
               : kNoSlot;
  }

  // True when every matching word has the same marks: a row's marks are
  // then known once it has one matching pair.
  bool Uniform() const {
    for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
      for (std::size_t b = 0; b < blocks_; ++b) {
        if (mark_table_[slot * blocks_ + b] != reachable_[b]) return false;
      }
    }
    return true;
  }

  // From the current row on, the walk reads the documents that have a pair
  // of a matching word in one statement, which looks for the first such
  // pair of each document without leaving the engine; a document that holds
  // one of the most used matching words is known without looking (see
  // CoverDocuments). It is first stepped while the document walk is still
  // open, so that it reads the file as the judging did. Left as it is when
  // the statement cannot be made.
  void StartWalkingInOne() {
    if (!CoverDocuments().ok()) return;
    is_matched_ = [this](sqlite3_value** values, int) {
      return sqlite3_value_type(values[0]) != SQLITE_NULL &&
             SlotOf(sqlite3_value_int64(values[0])) != kNoSlot;
    };
    is_covered_ = [this](sqlite3_value** values, int) {
      const std::int64_t document = sqlite3_value_int64(values[0]);
      return document >= 0 && static_cast<std::size_t>(document) < covered_.size() &&
             covered_[static_cast<std::size_t>(document)] != 0;
    };
    OwnedStatement walk;
    if (!connection_
             ->PrepareOwned("read the crosstab",
                            "SELECT bestand FROM \"documents\" AS d WHERE bestand > ?1 AND "
                            "(quorvel_test(?3, d.number) OR EXISTS (SELECT 1 FROM \"pairs\" AS p "
                            "WHERE p.pair" QUORVEL_PAIRS_OF("d.number") " AND quorvel_test(?2, p.word))) "
                            "ORDER BY bestand",
                            &walk)
             .ok()) {
      return;
    }
    // Bound as it is stored, so that it compares as the engine orders.
    if ((heading_blob_ ? sqlite3_bind_blob64(walk.get(), 1, heading_.data(), heading_.size(),
                                             SQLITE_TRANSIENT)
                       : sqlite3_bind_text64(walk.get(), 1, heading_.data(), heading_.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8)) != SQLITE_OK ||
        engine::BindRowTest(walk.get(), 2, &is_matched_) != SQLITE_OK ||
        engine::BindRowTest(walk.get(), 3, &is_covered_) != SQLITE_OK) {
      return;
    }
    walk_in_one_ = std::move(walk);
  }

  // Marks in covered_ the documents of the most used matching words, read
  // through the pairs by word: a handful of words used in nearly every
  // document (as most words hold an "e") spare a look into most documents'
  // pairs. Words are taken while their pairs are fewer than the documents
  // they may spare.
  Status CoverDocuments() {
    const std::size_t last = LastDocument(*connection_);
    covered_.assign(last < static_cast<std::size_t>(kMaxWalkTable) ? last + 1 : 0, 0);
    if (covered_.empty()) return Status();
    std::vector<std::size_t> by_uses(matched_.size());
    for (std::size_t slot = 0; slot < by_uses.size(); ++slot) by_uses[slot] = slot;
    const std::size_t words = std::min(by_uses.size(), kMaxCoverWords);
    std::partial_sort(by_uses.begin(), by_uses.begin() + static_cast<std::ptrdiff_t>(words),
                      by_uses.end(), [this](std::size_t a, std::size_t b) {
                        return matched_[a].uses > matched_[b].uses;
                      });
    const std::string operation = "read the crosstab";
    CachedStatement documents(connection_.get());
    Status status = documents.Prepare(
        operation, "SELECT pair >> 32 FROM \"pairs\" WHERE word = ?1");
    if (!status.ok()) return status;
    double read = 0;
    for (std::size_t i = 0; i < words; ++i) {
      const MatchedWord& word = matched_[by_uses[i]];
      read += static_cast<double>(word.uses);
      if (read > kCoverShare * static_cast<double>(covered_.size())) break;
      sqlite3_bind_int64(documents.get(), 1, word.number);
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(documents.get())) == SQLITE_ROW) {
        const std::int64_t document = sqlite3_column_int64(documents.get(), 0);
        if (document > 0 && static_cast<std::size_t>(document) < covered_.size()) {
          covered_[static_cast<std::size_t>(document)] = 1;
        }
      }
      sqlite3_reset(documents.get());
      if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    return Status();
  }

  Status NextWalkedInOne() {
    const int rc = sqlite3_step(walk_in_one_.get());
    sqlite3_reset(documents_.get());  // the walk in one now holds the read
    if (rc == SQLITE_ROW) {
      heading_ = ColumnText(walk_in_one_.get(), 0);
      row_marks_ = reachable_;
      return Status();
    }
    at_end_ = true;
    heading_.clear();
    walk_in_one_.reset();
    if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
    return Status();
  }

  // ORs the marks of `slot` into the row's; true when the row now holds
  // every mark it can get.
  bool AddMarks(std::size_t slot) {
    bool whole = true;
    for (std::size_t b = 0; b < blocks_; ++b) {
      row_marks_[b] |= mark_table_[slot * blocks_ + b];
      whole = whole && row_marks_[b] == reachable_[b];
    }
    return whole;
  }

  // Sets *too_many, and keeps nothing, once more than kMaxFetchPairs pairs
  // match.
  Status Fetch(bool* too_many) {
    *too_many = false;
    const std::string operation = "read the crosstab";
    CachedStatement by_word(connection_.get());
    Status status = by_word.Prepare(
        operation, "SELECT pair FROM \"pairs\" WHERE word = ?1");
    if (!status.ok()) return status;
    double counted = 0;  // the matching pairs, as the vocabulary counts them
    for (const MatchedWord& word : matched_) counted += static_cast<double>(word.uses);
    const auto expected = static_cast<std::size_t>(std::clamp(counted, 0.0, kMaxFetchPairs));
    const std::size_t last = LastDocument(*connection_);
    DocumentPlaces position(last, expected);  // document number -> numbers
    std::vector<std::int64_t> numbers;
    struct Found {
      std::size_t document;  // position in numbers
      std::int64_t pair;
      std::size_t slot;
    };
    std::vector<Found> found;
    found.reserve(expected);
    for (std::size_t slot = 0; slot < matched_.size(); ++slot) {
      sqlite3_bind_int64(by_word.get(), 1, matched_[slot].number);
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(by_word.get())) == SQLITE_ROW) {
        const std::int64_t pair = sqlite3_column_int64(by_word.get(), 0);
        const std::int64_t document = pair >> kPlaceBits;
        if (document == 0) continue;  // a pair without a document
        const std::size_t at = position.Place(document, numbers.size());
        if (at == numbers.size()) numbers.push_back(document);
        found.push_back({at, pair, slot});
        if (static_cast<double>(found.size()) > kMaxFetchPairs) {
          sqlite3_reset(by_word.get());
          *too_many = true;
          return Status();
        }
      }
      sqlite3_reset(by_word.get());
      if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    // The documents' names in `bestand` order: rank[i] is the place of
    // numbers[i] among the names (kNoSlot: the document is gone).
    std::vector<std::size_t> rank(numbers.size(), kNoSlot);
    names_.clear();
    name_ends_.clear();
    status = numbers.size() * kNameScanShare >= last ? NamesByScan(position, &rank)
                                                     : NamesBySeek(numbers, &rank);
    if (!status.ok()) return status;
    // The pairs by document, in `bestand` order. Within a document their
    // order does not matter: a row ORs its pairs' marks, and its values
    // are sorted by form and pair.
    std::vector<std::size_t> start(name_ends_.size() + 1, 0);
    for (const Found& pair : found) {
      if (rank[pair.document] != kNoSlot) ++start[rank[pair.document] + 1];
    }
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    fetched_.assign(start.back(), FetchedPair{});
    for (const Found& pair : found) {
      const std::size_t document = rank[pair.document];
      if (document != kNoSlot) fetched_[start[document]++] = {document, pair.pair, pair.slot};
    }
    next_pair_ = 0;
    return Status();
  }

  // Many documents: every name read in `bestand` order, the wanted kept.
  Status NamesByScan(const DocumentPlaces& position, std::vector<std::size_t>* rank) {
    const std::string operation = "read the crosstab";
    CachedStatement names(connection_.get());
    Status status = names.Prepare(
        operation, "SELECT number, bestand FROM \"documents\" ORDER BY bestand");
    if (!status.ok()) return status;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
      const std::size_t at = position.Find(sqlite3_column_int64(names.get(), 0));
      if (at == DocumentPlaces::kNone) continue;
      (*rank)[at] = name_ends_.size();
      AddName(ColumnView(names.get(), 1));
    }
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    return Status();
  }

  // Few documents: each name looked up by number, then sorted.
  Status NamesBySeek(const std::vector<std::int64_t>& numbers, std::vector<std::size_t>* rank) {
    const std::string operation = "read the crosstab";
    CachedStatement name(connection_.get());
    Status status = name.Prepare(operation, "SELECT bestand FROM \"documents\" WHERE number = ?1");
    if (!status.ok()) return status;
    // (stored as a blob, bestand, position in numbers)
    std::vector<std::tuple<bool, std::string, std::size_t>> named;
    named.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      sqlite3_bind_int64(name.get(), 1, numbers[i]);
      const int rc = sqlite3_step(name.get());
      if (rc == SQLITE_ROW) {
        // Asked before the text is read: reading it as text changes the type.
        const bool blob = sqlite3_column_type(name.get(), 0) == SQLITE_BLOB;
        named.emplace_back(blob, ColumnText(name.get(), 0), i);
      }
      sqlite3_reset(name.get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection_->Error(operation, rc);
    }
    // As the engine orders bestand: every text (compared exactly, as bytes,
    // as std::string compares) before every blob (an outside tool's), and
    // the blobs by their bytes.
    std::sort(named.begin(), named.end());
    for (const auto& [blob, bestand, i] : named) {
      (*rank)[i] = name_ends_.size();
      AddName(bestand);
    }
    return Status();
  }

  void AddName(std::string_view name) {
    names_.append(name);
    name_ends_.push_back(names_.size());
  }

  Status NextFetched() {
    forms_.clear();
    if (next_pair_ >= fetched_.size()) {
      at_end_ = true;
      heading_.clear();
      values_.clear();
      return Status();
    }
    const std::size_t document = fetched_[next_pair_].document;
    if (marking_) std::fill(row_marks_.begin(), row_marks_.end(), 0);
    for (; next_pair_ < fetched_.size() && fetched_[next_pair_].document == document; ++next_pair_) {
      if (marking_) {
        AddMarks(fetched_[next_pair_].slot);
      } else {
        forms_.emplace_back(fetched_[next_pair_].pair, &matched_[fetched_[next_pair_].slot].form);
      }
    }
    const std::size_t begin = document == 0 ? 0 : name_ends_[document - 1];
    heading_.assign(names_, begin, name_ends_[document] - begin);
    if (!marking_) DistinctWords(&forms_, &values_);
    return Status();
  }

  const std::string* Matched(std::int64_t word) const {
    if (!by_number_.empty()) {
      return word >= 0 && static_cast<std::size_t>(word) < by_number_.size()
                 ? by_number_[static_cast<std::size_t>(word)]
                 : nullptr;
    }
    const std::size_t slot = SlotOf(word);
    return slot == kNoSlot ? nullptr : &matched_[slot].form;
  }

  Status NextWalked() {
    const std::string operation = "read the crosstab";
    for (;;) {
      const int rc = sqlite3_step(documents_.get());
      if (rc != SQLITE_ROW) {
        sqlite3_reset(documents_.get());
        at_end_ = true;
        heading_.clear();
        values_.clear();
        if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
        return Status();
      }
      forms_.clear();
      sqlite3_bind_int64(pairs_.get(), 1, sqlite3_column_int64(documents_.get(), 0));
      int step = SQLITE_OK;
      bool any = false;
      if (marking_) {
        std::fill(row_marks_.begin(), row_marks_.end(), 0);
        while ((step = sqlite3_step(pairs_.get())) == SQLITE_ROW) {
          const std::size_t slot = SlotOf(sqlite3_column_int64(pairs_.get(), 0));
          if (slot == kNoSlot) continue;
          any = true;
          if (AddMarks(slot)) break;  // the rest of the pairs can add nothing
        }
      } else {
        while ((step = sqlite3_step(pairs_.get())) == SQLITE_ROW) {
          const std::string* form = Matched(sqlite3_column_int64(pairs_.get(), 0));
          if (form != nullptr) forms_.emplace_back(sqlite3_column_int64(pairs_.get(), 1), form);
        }
        any = !forms_.empty();
      }
      sqlite3_reset(pairs_.get());
      if (step != SQLITE_DONE && step != SQLITE_ROW) {
        at_end_ = true;
        return connection_->Error(operation, step);
      }
      if (!any) continue;
      heading_blob_ = sqlite3_column_type(documents_.get(), 1) == SQLITE_BLOB;  // before the text
      heading_ = ColumnText(documents_.get(), 1);
      if (!marking_) DistinctWords(&forms_, &values_);
      return Status();
    }
  }

  std::shared_ptr<Connection> connection_;
  const MatchedWords matched_;
  bool at_end_ = false;
  bool fetching_ = false;
  std::string heading_;
  bool heading_blob_ = false;  // walking: the current document's name is stored as a blob
  std::vector<std::string> values_;
  std::vector<std::pair<std::int64_t, const std::string*>> forms_;  // (pair, form) of a row

  // Fetching: the documents' names in `bestand` order, one after another
  // (name d ends at name_ends_[d]), and the pairs sorted by them.
  std::string names_;
  std::vector<std::size_t> name_ends_;
  std::vector<FetchedPair> fetched_;
  std::size_t next_pair_ = 0;

  // Walking.
  std::vector<const std::string*> by_number_;  // word number -> form, when dense
  OwnedStatement documents_;
  OwnedStatement pairs_;
  engine::RowTest is_matched_;  // bound to walk_in_one_: the word is a matching one
  engine::RowTest is_covered_;  // bound to walk_in_one_: see covered_
  std::vector<std::uint8_t> covered_;  // by document number: holds a matching word
  OwnedStatement walk_in_one_;     // when every matching word marks the same

  // Marking (UseMarks).
  bool marking_ = false;
  std::size_t blocks_ = 0;
  std::vector<std::uint64_t> mark_table_;         // blocks_ per matching word
  std::vector<std::size_t> slot_by_number_;       // word number -> slot, when dense
  ValueMarks reachable_;                          // OR of every matching word's marks
  ValueMarks row_marks_;
};

// ---------------------------------------------------------------------------
// The earlier layout, as a reader that cannot convert it finds it.

// The word vocabulary an earlier version kept beside table `index`: one row
// per exact form with its number of rows, kept by triggers.
constexpr char kVocabularyTable[] = "vocabulary";
constexpr const char* kVocabularyTriggers[] = {"vocabulary_insert", "vocabulary_delete",
                                               "vocabulary_update"};
constexpr char kVocabularyDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_delete\" AFTER DELETE ON \"index\" "
    "WHEN old.woord IS NOT NULL BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; END;";
// A plan on the vocabulary fetches the matching rows word by word through
// the word index and sorts them, at about twelve times the cost per row of
// walking the document index in order: past one row in twelve the walk is
// cheaper. At most kMaxBoundWords words are bound into the row query.
constexpr double kVocabularyPlanShare = 12.0;
constexpr std::size_t kMaxBoundWords = 20000;

bool VocabularyComplete(Connection& connection) {
  if (!TableExists(connection, kVocabularyTable)) return false;
  for (const char* trigger : kVocabularyTriggers) {
    if (!SchemaHas(connection, "trigger", trigger)) return false;
  }
  return !IndexOnField(connection, kIndexName, kWoord).empty();
}

// The crosstab of an earlier file: the criteria judged on its vocabulary
// when it has one and few rows match, else every row judged in `bestand`
// order through the document index.
Status OpenTableCrosstab(const std::shared_ptr<Connection>& connection, const std::string& table,
                         const std::string& quoted_table, const std::string& heading,
                         const std::string& pivot, const std::string& criteria,
                         bool use_vocabulary, std::unique_ptr<Crosstab>* crosstab) {
  Connection& db = *connection;
  const std::string operation = "crosstab query on table " + table;
  const std::string heading_column = quoted_table + "." + QuoteName(heading);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot);
  const std::string select = "SELECT " + heading_column + ", " + pivot_column + " FROM " +
                             QuoteName(table) + " AS " + quoted_table;
  const std::string not_null =
      " AND " + heading_column + " IS NOT NULL AND " + pivot_column + " IS NOT NULL";
  const std::string order = " ORDER BY " + heading_column + ", " + quoted_table + ".rowid";
  std::string sql;
  std::vector<std::string> words;  // bound to the row query's IN list
  if (use_vocabulary && EqualsNoCase(pivot, kWoord) && TableExists(db, kVocabularyTable)) {
    OwnedStatement judge;
    if (db.PrepareOwned(operation,
                        "SELECT woord, uses FROM (SELECT woord, uses FROM \"vocabulary\") AS " +
                            quoted_table + " WHERE (" + criteria + ")",
                        &judge)
            .ok()) {
      // Rows are only ever appended, so the last rowid is near the row count.
      double all_rows = 0;
      CachedStatement last(&db);
      if (last.Prepare(operation, "SELECT max(rowid) FROM " + QuoteName(table)).ok() &&
          sqlite3_step(last.get()) == SQLITE_ROW) {
        all_rows = sqlite3_column_double(last.get(), 0);
      }
      const std::string word_index = IndexOnField(db, table, pivot);
      bool few = !word_index.empty();
      double matching_rows = 0;
      int rc = SQLITE_OK;
      while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
        words.push_back(ColumnText(judge.get(), 0));
        matching_rows += sqlite3_column_double(judge.get(), 1);
        if (words.size() > kMaxBoundWords || matching_rows * kVocabularyPlanShare > all_rows) {
          few = false;  // walking is cheaper: no need to judge the rest
          break;
        }
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db.Error(operation, rc);
      if (words.empty()) {
        *crosstab = engine::EmptyCrosstab(connection);
        return Status();
      }
      if (few) {
        // The criteria are applied again to each row, so a row matches
        // exactly when it would without the vocabulary.
        std::string marks;
        for (std::size_t i = 0; i < words.size(); ++i) marks += i ? ", ?" : "?";
        sql = select + " INDEXED BY " + QuoteName(word_index) + " WHERE " + pivot_column +
              " IN (" + marks + ") AND (" + criteria + ")" + not_null + order;
      }
    }
    if (sql.empty()) words.clear();
  }
  if (sql.empty()) {
    const std::string heading_index = IndexOnField(db, table, heading);
    sql = select + (heading_index.empty() ? "" : " INDEXED BY " + QuoteName(heading_index)) +
          " WHERE (" + criteria + ")" + not_null + order;
  }
  OwnedStatement statement;
  Status status = db.PrepareOwned(operation, sql, &statement);
  if (!status.ok()) return status;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int rc = sqlite3_bind_text64(statement.get(), static_cast<int>(i + 1), words[i].data(),
                                       words[i].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return db.Error(operation, rc);
  }
  return engine::OpenGroupingCrosstab(connection, std::move(statement),
                                      !EqualsNoCase(heading, kBestand) && !EqualsNoCase(heading, kWoordId),
                                      EqualsNoCase(pivot, kWoord), crosstab);
}

// True when the index holds `pairs` pairs or more, about: documents are
// numbered as they come, and the place of a document's last pair tells how
// many it has, so a few documents spread over their numbers are read (see
// EstimatePairs). Reading stops once those read hold `pairs` themselves,
// which for a search of a few pairs is the first.
bool HoldsPairs(Connection& connection, double pairs) {
  constexpr std::int64_t kSamples = 16;
  if (pairs <= 0) return true;
  const auto documents = static_cast<std::int64_t>(LastDocument(connection));
  if (documents <= 0) return false;
  CachedStatement last_pair(&connection);
  if (!last_pair
           .Prepare("count the pairs", "SELECT max(pair) FROM \"pairs\" WHERE pair"
                                       QUORVEL_PAIRS_OF("?1"))
           .ok()) {
    return false;
  }
  const std::int64_t samples = std::min(documents, kSamples);
  std::vector<double> sampled;
  double held = 0;
  for (std::int64_t i = 0; i < samples; ++i) {
    const std::int64_t document = samples == 1 ? 1 : 1 + (documents - 1) * i / (samples - 1);
    sqlite3_bind_int64(last_pair.get(), 1, document);
    double count = 0;  // also for a number no document has now
    if (sqlite3_step(last_pair.get()) == SQLITE_ROW &&
        sqlite3_column_type(last_pair.get(), 0) != SQLITE_NULL) {
      count = static_cast<double>((sqlite3_column_int64(last_pair.get(), 0) &
                                   ((std::int64_t{1} << kPlaceBits) - 1)) +
                                  1);
    }
    sqlite3_reset(last_pair.get());
    sampled.push_back(count);
    held += count;
    if (held >= pairs) return true;
  }
  return EstimatePairs(std::move(sampled), static_cast<double>(documents)) >= pairs;
}

// True when `sql` names one of `names` (compared without regard to case).
bool NamesAny(const std::string& sql, std::initializer_list<std::string_view> names) {
  std::vector<SqlToken> tokens;
  if (!LexSql(sql, &tokens).ok()) return true;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kWord && token.kind != SqlToken::Kind::kQuotedName) continue;
    for (std::string_view name : names) {
      if (EqualsNoCase(token.name, name)) return true;
    }
  }
  return false;
}

// Judges `criteria` on the copy of the vocabulary: sets *copied and fills
// *matched (in ascending order of number) and *matching_pairs (by the
// copy's uses) when the file holds a whole copy; else leaves them.
void JudgeOnWordCopy(Connection& connection, const WordCriteria& criteria, bool* copied,
                     MatchedWords* matched, double* matching_pairs) {
  *copied = false;
  CachedStatement size(&connection);
  if (!size.Prepare("read the copy of the words", kWordCopySize).ok() ||
      sqlite3_step(size.get()) != SQLITE_ROW) {
    return;
  }
  // Read a piece at a time, in the transaction the statement above began.
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(connection.db(), "main", kWordCopyTable, "copy", 1, 0, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return;
  }
  const auto bytes = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
  const CopyBytes read = [blob, bytes](std::size_t offset, std::size_t n, char* into) {
    return offset <= bytes && n <= bytes - offset &&
           sqlite3_blob_read(blob, into, static_cast<int>(n), static_cast<int>(offset)) ==
               SQLITE_OK;
  };
  // Past a few matching words, room for every word up to a bound, so that
  // many are not moved from one growing array to the next (untouched room
  // costs next to nothing).
  std::size_t words = 0;
  if (!VocabularyCopyWords(bytes, read, &words)) {
    sqlite3_blob_close(blob);
    return;
  }
  const std::size_t room = std::min(words, kReservedWords);
  double pairs = 0;
  const bool whole = ScanVocabularyCopy(
      bytes, read,
      [&criteria](const VocabularyPiece& piece, std::vector<VocabularyPiece::Hit>* hits) {
        criteria.Find(piece, hits);
      },
      [matched, &pairs, room](const CopiedWord& word) {
        if (matched->size() == kFewWords) matched->reserve(room);
        matched->push_back({word.number, word.uses, std::string(word.form)});
        pairs += static_cast<double>(word.uses);
      });
  sqlite3_blob_close(blob);
  if (!whole) {
    matched->clear();
    return;
  }
  *matching_pairs += pairs;
  *copied = true;
}

// The crosstab on numbers: judge the criteria once per word, then fetch or
// walk. Sets *judged false when the criteria name more than the word.
Status OpenNumbersCrosstab(const std::shared_ptr<Connection>& connection,
                           const std::string& quoted_table, const std::string& criteria,
                           std::unique_ptr<Crosstab>* crosstab, bool* judged) {
  *judged = false;
  Connection& db = *connection;
  const std::string operation = "crosstab query on table index";
  WordCriteria words;
  const engine::RowTest matches = [&words](sqlite3_value** values, int) {
    const int type = sqlite3_value_type(values[0]);
    return type != SQLITE_NULL && words.Matches(engine::ArgumentText(values[0]), type != SQLITE_BLOB);
  };
  const bool by_test = words.Parse(criteria);
  const bool counted = CountsComplete(db);
  MatchedWords matched;
  double matching_pairs = 0;
  bool copied = false;
  if (by_test) JudgeOnWordCopy(db, words, &copied, &matched, &matching_pairs);
  // Criteria that name the words' own columns must not see them, as on a
  // row of the view; scanning the table itself is cheaper.
  const std::string judge_sql =
      by_test ? "SELECT number, uses, woord FROM \"words\" WHERE quorvel_test(?1, woord)"
      : NamesAny(criteria, {"number", "uses"})
          ? "SELECT quorvel_number, quorvel_uses, woord FROM (SELECT number AS quorvel_number, "
            "woord, uses AS quorvel_uses FROM \"words\") AS " +
                quoted_table + " WHERE (" + criteria + ")"
          : "SELECT number, uses, woord FROM \"words\" AS " + quoted_table + " WHERE (" +
                criteria + ")";
  if (!copied) {
    OwnedStatement judge;
    if (!db.PrepareOwned(operation, judge_sql, &judge).ok()) return Status();
    if (by_test) {
      const int rc = engine::BindRowTest(judge.get(), 1, &matches);
      if (rc != SQLITE_OK) return db.Error(operation, rc);
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(judge.get())) == SQLITE_ROW) {
      matched.push_back({sqlite3_column_int64(judge.get(), 0),
                         sqlite3_column_int64(judge.get(), 1), ColumnText(judge.get(), 2)});
      matching_pairs += sqlite3_column_double(judge.get(), 1);
    }
    if (rc != SQLITE_DONE) return db.Error(operation, rc);
  }
  *judged = true;
  // The words come in the order of the plan (by number when it scans).
  if (!std::is_sorted(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
        return a.number < b.number;
      })) {
    std::sort(matched.begin(), matched.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
  }
  auto opened = std::make_unique<NumbersCrosstab>(connection, std::move(matched));
  const bool fetch = counted && matching_pairs <= kMaxFetchPairs &&
                     HoldsPairs(db, matching_pairs * kFetchShare);
  Status status = fetch ? opened->StartFetching() : opened->StartWalking();
  if (!status.ok()) return status;
  *crosstab = std::move(opened);
  return Status();
}


// How a batch of pairs goes in.
enum class PairRows {
  kIndexTable,  // into table `index`: "(?2, ?1), (?3, ?1), ...", ?1 the document
  kNumbered,    // into the pairs: "(?1, ?2), (?1 + 1, ?3), ...", ?1 the first pair's number
  // Into the pairs, after every pair of the table: "(?1, ?2), (NULL, ?3), ...".
  // SQLite numbers a row without one after the table's highest, which is
  // the number the row would be given, and finds that row at once, where an
  // explicit number is looked up from the root of the table to rule out a
  // pair of that number.
  kAppended,
};

// The INSERT of 2^log2_rows pairs of the kind `rows`.
const std::string& InsertPairsSql(PairRows rows, std::size_t log2_rows) {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> all;
    for (PairRows kind : {PairRows::kIndexTable, PairRows::kNumbered, PairRows::kAppended}) {
      for (std::size_t k = 0; k <= kBatchLog2; ++k) {
        std::string sql = kind == PairRows::kIndexTable
                              ? "INSERT INTO \"index\" (woord, bestand) VALUES "
                              : "INSERT INTO \"pairs\"(pair, word) VALUES ";
        for (std::size_t row = 0; row < (std::size_t{1} << k); ++row) {
          const std::string word = std::to_string(row + 2);
          if (row > 0) sql += ", ";
          switch (kind) {
            case PairRows::kIndexTable:
              sql.append("(?").append(word).append(", ?1)");
              break;
            case PairRows::kNumbered:
              sql += "(?1";
              if (row > 0) sql.append(" + ").append(std::to_string(row));
              sql.append(", ?").append(word).append(")");
              break;
            case PairRows::kAppended:
              sql.append(row > 0 ? "(NULL, ?" : "(?1, ?").append(word).append(")");
              break;
          }
        }
        all.push_back(std::move(sql));
      }
    }
    return all;
  }();
  return statements[static_cast<std::size_t>(rows) * (kBatchLog2 + 1) + log2_rows];
}

// The numbers of `words` (exact forms) in *numbers, each made when new.
// A word may have gone since its number was remembered in *known (deleted,
// or rolled back), and its number may even name another form now. So a
// remembered number is used once the row it names is found to hold that
// very form still; during a bulk load, when words go only by statements
// the facade forgets the numbers for, it is used as long as no other
// connection has committed.
Status WordNumbersOf(Connection& connection, WordNumbers* known, bool bulk,
                     const std::vector<std::string>& words, std::vector<std::int64_t>* numbers) {
  const std::string operation = "number the words";
  if (known->numbers.size() > kMaxKnownWords) known->numbers.Clear();
  bool trusted = false;
  if (bulk) {
    CachedStatement version(&connection);
    Status status = version.Prepare(operation, "PRAGMA data_version");
    if (!status.ok()) return status;
    const int rc = sqlite3_step(version.get());
    if (rc != SQLITE_ROW) return connection.Error(operation, rc);
    const std::int64_t data_version = sqlite3_column_int64(version.get(), 0);
    if (data_version != known->data_version || !known->bulk) known->numbers.Clear();
    known->data_version = data_version;
    trusted = true;
  }
  known->bulk = bulk;
  CachedStatement check(&connection);
  CachedStatement find(&connection);
  CachedStatement add(&connection);
  Status status = check.Prepare(operation, "SELECT woord FROM \"words\" WHERE number = ?1");
  if (status.ok()) {
    status = find.Prepare(operation,
                          "SELECT number FROM \"words\" WHERE woord = ?1 COLLATE BINARY");
  }
  if (status.ok()) status = add.Prepare(operation, "INSERT INTO \"words\"(woord) VALUES (?1)");
  if (!status.ok()) return status;
  numbers->clear();
  numbers->reserve(words.size());
  for (const std::string& word : words) {
    const std::int64_t* remembered = known->numbers.Find(word);
    if (remembered && trusted) {
      numbers->push_back(*remembered);
      continue;
    }
    if (remembered) {
      sqlite3_bind_int64(check.get(), 1, *remembered);
      const int rc = sqlite3_step(check.get());
      const bool same = rc == SQLITE_ROW && ColumnText(check.get(), 0) == word;
      sqlite3_reset(check.get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(operation, rc);
      if (same) {
        numbers->push_back(*remembered);
        continue;
      }
      known->numbers.Erase(word);
    }
    BindText(find.get(), 1, word);
    int rc = sqlite3_step(find.get());
    std::int64_t number = 0;
    if (rc == SQLITE_ROW) number = sqlite3_column_int64(find.get(), 0);
    sqlite3_reset(find.get());
    if (rc == SQLITE_DONE) {
      BindText(add.get(), 1, word);
      rc = sqlite3_step(add.get());
      sqlite3_reset(add.get());
      if (rc != SQLITE_DONE) return connection.Error(operation, rc);
      number = sqlite3_last_insert_rowid(connection.db());
    } else if (rc != SQLITE_ROW) {
      return connection.Error(operation, rc);
    }
    known->numbers.Set(word, number);
    numbers->push_back(number);
  }
  return Status();
}

}  // namespace

double EstimatePairs(std::vector<double> sampled, double documents) {
  if (sampled.empty()) return 0;
  double held = 0;
  for (double count : sampled) held += count;
  if (static_cast<double>(sampled.size()) >= documents) return held;
  std::sort(sampled.begin(), sampled.end());
  const std::size_t trimmed = sampled.size() / 4;
  double middle = 0;
  for (std::size_t i = trimmed; i < sampled.size() - trimmed; ++i) middle += sampled[i];
  const double mean = middle / static_cast<double>(sampled.size() - 2 * trimmed);
  return std::max(held, mean * documents);
}

bool IsLayoutTable(std::string_view name) {
  return std::any_of(std::begin(kLayoutTables), std::end(kLayoutTables),
                     [name](std::string_view table) { return EqualsNoCase(name, table); });
}

Status CheckIndexSchema(Connection& connection) {
  const std::string& path = connection.path();
  const auto refuse = [&path](const std::string& why) {
    return Status::Failure(kNotAnIndexDatabase,
                           "open " + path + ": not an index database (" + why + ")");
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

bool IsIndexTableDefinition(std::string_view table, const std::vector<FieldDef>& fields) {
  return EqualsNoCase(table, kIndexName) && fields.size() == 3 &&
         EqualsNoCase(fields[0].name, kWoord) && fields[0].type == FieldType::kText &&
         EqualsNoCase(fields[1].name, kBestand) && fields[1].type == FieldType::kText &&
         EqualsNoCase(fields[2].name, kWoordId) && fields[2].type == FieldType::kLong;
}

Status CreateIndexTable(Connection& connection) {
  return CreateNumbersLayout(connection, "create table index");
}

bool IsIndexView(Connection& connection, std::string_view table) {
  return EqualsNoCase(table, kIndexName) && HasNumbersLayout(connection);
}

Status AppendIndexTableIndex(Connection& connection, const IndexDef& index) {
  const std::string operation = "create index " + index.name + " on table index";
  if (index.fields.size() == 1 && EqualsNoCase(index.fields[0].name, kWoord)) {
    return ExecAll(connection, operation, {kWordsInOrderDdl, kPairsByWordDdl});
  }
  if (index.fields.size() == 1 && EqualsNoCase(index.fields[0].name, kBestand)) {
    return connection.Exec(operation, kPairsByDocumentDdl);
  }
  return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                            ": only woord and bestand have an index");
}

void PrepareIndexFile(Connection& connection) {
  if (connection.ReadOnly()) return;
  const auto old_layout = [&connection] { return TableExists(connection, kIndexName); };
  if (old_layout()) {
    UnderWriteLock(connection, "convert the index to numbers", old_layout,
                   [&connection] { return ConvertToNumbers(connection); });
    connection.NoteWrite();
  }
  const auto without_times = [&connection] {
    return HasNumbersLayout(connection) && !KeepsDocumentTimes(connection);
  };
  if (without_times()) {
    UnderWriteLock(connection, "add the documents' times", without_times, [&connection] {
      return connection.Exec("add the documents' times", kDocumentTimesDdl);
    });
    connection.NoteWrite();
  }
  const auto document_beside = [&connection] {
    return HasNumbersLayout(connection) && !PairsByDocument(connection);
  };
  if (document_beside()) {
    UnderWriteLock(connection, "number the pairs by document", document_beside,
                   [&connection] { return NumberPairsByDocument(connection); });
    connection.NoteWrite();
  }
  const auto view_without_rowid = [&connection] {
    return HasNumbersLayout(connection) && !IndexViewHasRowid(connection);
  };
  if (view_without_rowid()) {
    UnderWriteLock(connection, "give table index its rowid", view_without_rowid,
                   [&connection] { return RemakeViews(connection); });
    connection.NoteWrite();
  }
  const auto incomplete = [&connection] {
    return HasNumbersLayout(connection) && !CountsComplete(connection);
  };
  const auto without_copy = [&connection] {
    return HasNumbersLayout(connection) && !HasWordCopyLayout(connection);
  };
  if (!incomplete() && !without_copy()) return;
  // A bulk load still at work holds the lock and is left alone.
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  if (incomplete()) {
    UnderWriteLock(connection, "repair the index database", incomplete,
                   [&connection] { return BuildCounts(connection); });
    connection.NoteWrite();
  }
  if (without_copy()) {
    UnderWriteLock(connection, "add the copy of the words", without_copy, [&connection] {
      return CreateWordCopyLayout(connection, "add the copy of the words");
    });
    connection.NoteWrite();
  }
}

Status DeferWordIndexes(Connection& connection, BulkLock* lock, bool in_replacement,
                        bool* deferred) {
  *deferred = false;
  const std::string operation = "defer the word indexes";
  if (lock->held()) {
    *deferred = true;
    return Status();
  }
  if (connection.InTransaction() != in_replacement) {
    return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                              (in_replacement ? ": the replacement is gone"
                                                              : ": a transaction is open"));
  }
  if (connection.ReadOnly() || !HasNumbersLayout(connection)) return Status();
  // Taken before the file changes and let go only once it is whole again.
  if (!lock->TryAcquire(connection.path())) return Status();
  // Inside a replacement the change is part of it: readers keep the
  // indexes of the index they see until it commits.
  Status status = connection.Exec(operation, in_replacement ? "SAVEPOINT quorvel_defer;"
                                                            : "BEGIN IMMEDIATE;");
  if (!status.ok()) {
    lock->Release();
    return status;
  }
  bool empty = false;
  {
    CachedStatement any(&connection);
    status = any.Prepare(operation, "SELECT 1 FROM \"pairs\" LIMIT 1");
    if (status.ok()) {
      const int rc = sqlite3_step(any.get());
      if (rc == SQLITE_DONE) {
        empty = true;
      } else if (rc != SQLITE_ROW) {
        status = connection.Error(operation, rc);
      }
    }
  }
  if (status.ok() && empty) status = DropCountTriggers(connection, operation);
  // Nor does each new word drop the copy: there is none until the end.
  if (status.ok() && empty) status = DropWordCopy(connection, operation);
  if (status.ok() && empty) {
    status = connection.Exec(operation, "DROP INDEX IF EXISTS " + QuoteName(kPairsByWord) + ";");
  }
  // Each new word would dirty a page of its own in the words in order.
  if (status.ok() && empty && SchemaHas(connection, "index", kWordsInOrder) &&
      !WordsInOrderDeferred(connection)) {
    status = connection.Exec(operation, kWordsInOrderDeferredDdl);
  }
  if (status.ok() && empty) {
    status = connection.Exec(operation, in_replacement ? "RELEASE quorvel_defer;" : "COMMIT;");
  }
  if (!status.ok() || !empty) {
    if (in_replacement) {
      (void)connection.Exec(operation, "ROLLBACK TO quorvel_defer; RELEASE quorvel_defer;");
    } else if (connection.InTransaction()) {
      (void)connection.Exec(operation, "ROLLBACK;");
    }
    lock->Release();
    return status;
  }
  connection.NoteWrite();
  // The load reads little but the pages it writes and the words it finds
  // by their form: a map would keep every page it touched in the process's
  // memory, while a page cache that holds the words saves a read for each.
  engine::MapFile(connection, false);
  (void)connection.Exec(operation, "PRAGMA cache_size = " + std::to_string(-kBulkCacheKib) + ";");
  *deferred = true;
  return Status();
}

Status RestoreWordIndexes(Connection& connection, BulkLock* lock, bool in_replacement) {
  const std::string operation = "restore the word indexes";
  if (!lock->held()) return Status();
  if (connection.InTransaction() != in_replacement) {
    return Status::Failure(kNotSupported, operation + " in " + connection.path() +
                                              (in_replacement ? ": the replacement is gone"
                                                              : ": a transaction is open"));
  }
  Status status = connection.Exec(operation, in_replacement ? "SAVEPOINT quorvel_restore;"
                                                            : "BEGIN IMMEDIATE;");
  if (status.ok() && !CountsComplete(connection)) status = BuildCounts(connection);
  if (status.ok() && TableExists(connection, kWordCopyTable)) {
    status = CreateWordCopyLayout(connection, operation);
    if (status.ok()) status = StoreWordCopy(connection);
  }
  if (status.ok()) {
    status = connection.Exec(operation, in_replacement ? "RELEASE quorvel_restore;" : "COMMIT;");
  }
  if (!status.ok()) {
    if (in_replacement) {
      (void)connection.Exec(operation, "ROLLBACK TO quorvel_restore; RELEASE quorvel_restore;");
    } else if (connection.InTransaction()) {
      (void)connection.Exec(operation, "ROLLBACK;");
    }
    return status;  // still held: Close tries again, and after this process the next Open
  }
  connection.NoteWrite();
  // Inside a replacement the file is whole only once it commits: the lock
  // stays until then (EndBulkLoad).
  if (!in_replacement) EndBulkLoad(connection, lock);
  return Status();
}

void EndBulkLoad(Connection& connection, BulkLock* lock) {
  lock->Release();
  engine::MapFile(connection, true);
  engine::RestartLogIfOverrun(connection);
}

void RefreshWordCopy(Connection& connection) {
  const std::string operation = "store the copy of the words";
  if (connection.ReadOnly() || connection.InTransaction() || !HasNumbersLayout(connection) ||
      !HasWordCopyLayout(connection) || HasWordCopy(connection)) {
    return;
  }
  {
    CachedStatement any(&connection);
    if (!any.Prepare(operation, "SELECT 1 FROM \"words\" LIMIT 1").ok() ||
        sqlite3_step(any.get()) != SQLITE_ROW) {
      return;
    }
  }
  BulkLock lock;
  if (!lock.TryAcquire(connection.path())) return;
  sqlite3_busy_timeout(connection.db(), kWordCopyWaitMs);
  Status status = connection.Exec(operation, "BEGIN IMMEDIATE;");
  sqlite3_busy_timeout(connection.db(), engine::kBusyTimeoutMs);
  if (!status.ok()) return;
  if (CountsComplete(connection)) status = StoreWordCopy(connection);
  if (status.ok()) status = connection.Exec(operation, "COMMIT;");
  if (!status.ok()) (void)connection.Exec(operation, "ROLLBACK;");
  connection.NoteWrite();
}

Status EmptyIndexTable(Connection& connection, const std::string& translated, bool* handled) {
  *handled = false;
  if (!DeletesEveryIndexRow(translated)) return Status();
  const std::string operation = "empty table index";
  // Row by row, the counting trigger would run for every row; without it
  // SQLite drops the tables' pages at once.
  Status status;
  if (HasNumbersLayout(connection)) {
    *handled = true;
    const bool counted = SchemaHas(connection, "trigger", kCountTriggerNames[1]);
    const bool copied = SchemaHas(connection, "trigger", kWordCopyTriggerNames[1]);
    status = InSavepoint(connection, operation, [&]() {
      Status step = connection.Exec(operation,
                                    "DROP TRIGGER IF EXISTS \"pairs_count_delete\";"
                                    "DROP TRIGGER IF EXISTS \"words_copy_delete\";"
                                    "DELETE FROM \"pairs\"; DELETE FROM \"words\";"
                                    "DELETE FROM \"documents\";");
      if (step.ok() && counted) step = connection.Exec(operation, kCountTriggers[1]);
      if (step.ok() && copied) {
        step = connection.Exec(operation, std::string("DELETE FROM \"words_copy\";") +
                                              kWordCopyTriggers[1]);
      }
      return step;
    });
  } else if (TableExists(connection, kVocabularyTable)) {
    *handled = true;
    status = InSavepoint(connection, operation, [&]() {
      Status step = connection.Exec(operation, "DROP TRIGGER IF EXISTS \"vocabulary_delete\";");
      if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"index\";");
      if (step.ok()) step = connection.Exec(operation, "DELETE FROM \"vocabulary\";");
      if (step.ok()) step = connection.Exec(operation, kVocabularyDeleteTrigger);
      return step;
    });
  }
  if (*handled && status.ok()) connection.NoteWrite();
  return status;
}

std::string CountRowsSql(Connection& connection, std::string_view table, bool use_vocabulary) {
  if (!EqualsNoCase(table, kIndexName)) return "SELECT count(*) FROM " + QuoteName(table);
  // The vocabulary counts the pairs of every word; the pairs without one
  // are found through the pairs by word. One statement: one view of the file.
  if (HasNumbersLayout(connection)) {
    if (use_vocabulary && CountsComplete(connection)) {
      return "SELECT (SELECT coalesce(sum(uses), 0) FROM \"words\") + "
             "(SELECT count(*) FROM \"pairs\" WHERE word IS NULL)";
    }
    return "SELECT count(*) FROM \"pairs\"";
  }
  if (use_vocabulary && VocabularyComplete(connection)) {
    return "SELECT (SELECT coalesce(sum(uses), 0) FROM \"vocabulary\") + "
           "(SELECT count(*) FROM \"index\" WHERE woord IS NULL)";
  }
  return "SELECT count(*) FROM \"index\"";
}

bool HasVocabulary(Connection& connection) {
  if (HasNumbersLayout(connection)) return CountsComplete(connection);
  return TableExists(connection, kVocabularyTable);
}

bool IndexTableSource(Connection& connection, std::string_view table,
                      engine::TableSource* source) {
  if (!IsIndexView(connection, table)) return false;
  source->table = std::string(kIndexName);
  source->rows = "index_rows";
  source->key = "pair";
  source->fields = {std::string(kWoord), std::string(kBestand), std::string(kWoordId)};
  source->orders.clear();
  // Index woord stands for both, and a bulk load defers the pairs by word.
  if (SchemaHas(connection, "index", kWordsInOrder) && SchemaHas(connection, "index", kPairsByWord)) {
    source->orders.emplace_back(kWoord, kWoord);
  }
  if (SchemaHas(connection, "index", kPairsByDocument)) {
    source->orders.emplace_back(kBestand, kBestand);
  }
  source->view = true;
  return true;
}

namespace {

// OpenIndexCrosstab inside the read transaction it opens.
Status OpenIndexCrosstabInOneView(const std::shared_ptr<Connection>& connection,
                                  const std::string& table, const std::string& heading,
                                  const std::string& pivot, const std::string& criteria,
                                  bool use_vocabulary, std::unique_ptr<Crosstab>* crosstab,
                                  bool* handled) {
  Connection& db = *connection;
  const bool numbers = HasNumbersLayout(db);
  if (!numbers && !TableExists(db, kIndexName)) return Status();
  const auto column = [](const std::string& name) -> std::string {
    for (std::string_view field : {kWoord, kBestand, kWoordId}) {
      if (EqualsNoCase(name, field)) return std::string(field);
    }
    return "";
  };
  const std::string heading_field = column(heading);
  const std::string pivot_field = column(pivot);
  if (heading_field.empty() || pivot_field.empty()) {
    return Status();  // the facade reports the unknown field
  }
  *handled = true;
  const std::string condition = criteria.empty() ? "1" : criteria;
  const std::string quoted_table = QuoteName(table);  // criteria may qualify with it
  if (!numbers) {
    return OpenTableCrosstab(connection, "index", quoted_table, heading_field, pivot_field,
                             condition, use_vocabulary, crosstab);
  }
  // Pairs that keep their document beside them (a file a writer has not
  // opened since) are read through the view.
  if (use_vocabulary && heading_field == kBestand && pivot_field == kWoord &&
      PairsByDocument(db)) {
    bool judged = false;
    Status status = OpenNumbersCrosstab(connection, quoted_table, condition, crosstab, &judged);
    if (!status.ok() || judged) return status;
  }
  // The criteria name more than the word (or every row is to be judged):
  // the rows of the view, grouped in heading order.
  const std::string heading_column = quoted_table + "." + QuoteName(heading_field);
  const std::string pivot_column = quoted_table + "." + QuoteName(pivot_field);
  const std::string sql = "SELECT " + heading_column + ", " + pivot_column +
                          " FROM \"index_rows\" AS " + quoted_table + " WHERE (" + condition +
                          ") AND " + heading_column + " IS NOT NULL AND " + pivot_column +
                          " IS NOT NULL ORDER BY " + heading_column + ", " + quoted_table +
                          ".pair";
  OwnedStatement statement;
  Status status = db.PrepareOwned("crosstab query on table index", sql, &statement);
  if (!status.ok()) return status;
  return engine::OpenGroupingCrosstab(connection, std::move(statement), heading_field == kWoord,
                                      pivot_field == kWoord, crosstab);
}

}  // namespace

Status OpenIndexCrosstab(const std::shared_ptr<Connection>& connection, const std::string& table,
                         const std::string& heading, const std::string& pivot,
                         const std::string& criteria, bool use_vocabulary,
                         std::unique_ptr<Crosstab>* crosstab, bool* handled) {
  *handled = false;
  if (!EqualsNoCase(table, kIndexName)) return Status();
  // The words are judged in one statement and their pairs read in others:
  // each in a read transaction of its own would let a document committed
  // in between show only those of its words that were there to be judged.
  // So all of them read the file as one commit left it. The statement the
  // crosstab goes on reading keeps that view after the COMMIT below, as
  // SQLite ends a read transaction only once its last statement is done.
  Connection& db = *connection;
  const bool own_transaction = !db.InTransaction();
  if (own_transaction) {
    Status status = db.Exec("crosstab query on table index", "BEGIN;");
    if (!status.ok()) return status;
  }
  Status status = OpenIndexCrosstabInOneView(connection, table, heading, pivot, criteria,
                                             use_vocabulary, crosstab, handled);
  if (own_transaction) (void)db.Exec("crosstab query on table index", "COMMIT;");
  return status;
}

Status IndexWordsOfDocument(Connection& connection, const std::string& bestand,
                            std::vector<std::string>* words) {
  words->clear();
  const std::string operation = "read the words of " + bestand;
  CachedStatement statement(&connection);
  Status status = statement.Prepare(
      operation, PairsByDocument(connection)
                     ? "SELECT w.woord FROM \"documents\" AS d JOIN \"pairs\" AS p ON "
                       "p.pair" QUORVEL_PAIRS_OF("d.number") " JOIN \"words\" AS w ON "
                       "w.number = p.word WHERE d.bestand = ?1"
                     : "SELECT woord FROM \"index\" WHERE bestand = ?1 AND woord IS NOT NULL");
  if (!status.ok()) return status;
  BindText(statement.get(), 1, bestand);
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    words->push_back(ColumnText(statement.get(), 0));
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

Status AddIndexPairs(Connection& connection, WordNumbers* known, bool bulk,
                     const std::string& bestand, const std::vector<std::string>& words) {
  const std::string operation = "add the words of " + bestand;
  if (words.empty()) return Status();
  const bool numbers = PairsByDocument(connection);
  std::vector<std::int64_t> word_numbers;
  std::int64_t next_pair = 0;
  PairRows rows_kind = numbers ? PairRows::kNumbered : PairRows::kIndexTable;
  if (numbers) {
    CachedStatement add(&connection);
    Status status = add.Prepare(
        operation, "INSERT INTO \"documents\"(bestand) VALUES (?1) ON CONFLICT DO NOTHING");
    if (!status.ok()) return status;
    BindText(add.get(), 1, bestand);
    int rc = sqlite3_step(add.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    CachedStatement find(&connection);
    status = find.Prepare(operation, "SELECT number FROM \"documents\" WHERE bestand = ?1");
    if (!status.ok()) return status;
    BindText(find.get(), 1, bestand);
    rc = sqlite3_step(find.get());
    if (rc != SQLITE_ROW) return connection.Error(operation, rc == SQLITE_DONE ? SQLITE_INTERNAL : rc);
    const std::int64_t document = sqlite3_column_int64(find.get(), 0);
    // The document's next number, and whether it lies past every pair (a
    // document added last, as in a bulk load).
    CachedStatement last(&connection);
    status = last.Prepare(operation, "SELECT coalesce(max(pair) + 1, " QUORVEL_FIRST_PAIR_OF("?1")
                                     "), (SELECT max(pair) FROM \"pairs\") FROM \"pairs\" "
                                     "WHERE pair" QUORVEL_PAIRS_OF("?1"));
    if (!status.ok()) return status;
    sqlite3_bind_int64(last.get(), 1, document);
    rc = sqlite3_step(last.get());
    if (rc != SQLITE_ROW) return connection.Error(operation, rc == SQLITE_DONE ? SQLITE_INTERNAL : rc);
    next_pair = sqlite3_column_int64(last.get(), 0);
    if (sqlite3_column_type(last.get(), 1) == SQLITE_NULL ||
        sqlite3_column_int64(last.get(), 1) < next_pair) {
      rows_kind = PairRows::kAppended;
    }
    status = WordNumbersOf(connection, known, bulk, words, &word_numbers);
    if (!status.ok()) return status;
  }
  std::size_t next = 0;
  while (next < words.size()) {
    std::size_t log2_rows = kBatchLog2;
    while ((std::size_t{1} << log2_rows) > words.size() - next) --log2_rows;
    const std::size_t rows = std::size_t{1} << log2_rows;
    CachedStatement statement(&connection);
    Status status = statement.Prepare(operation, InsertPairsSql(rows_kind, log2_rows));
    if (!status.ok()) return status;
    if (numbers) {
      sqlite3_bind_int64(statement.get(), 1, next_pair);
      next_pair += static_cast<std::int64_t>(rows);
      for (std::size_t row = 0; row < rows; ++row) {
        sqlite3_bind_int64(statement.get(), static_cast<int>(row + 2), word_numbers[next + row]);
      }
    } else {
      BindText(statement.get(), 1, bestand);
      for (std::size_t row = 0; row < rows; ++row) {
        BindText(statement.get(), static_cast<int>(row + 2), words[next + row]);
      }
    }
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    next += rows;
  }
  connection.NoteWrite();
  return Status();
}

Status DeleteIndexWord(Connection& connection, std::string_view word) {
  const std::string operation = "delete the word " + std::string(word) + " from table index";
  const bool numbers = HasNumbersLayout(connection);
  const std::vector<std::string> statements =
      numbers ? std::vector<std::string>{"DELETE FROM \"pairs\" WHERE word IN "
                                         "(SELECT number FROM \"words\" WHERE woord = ?1)",
                                         // Gone already, unless a bulk load left out the counts.
                                         "DELETE FROM \"words\" WHERE woord = ?1"}
              : std::vector<std::string>{"DELETE FROM \"index\" WHERE woord = ?1"};
  for (const std::string& sql : statements) {
    CachedStatement statement(&connection);
    Status status = statement.Prepare(operation, sql);
    if (!status.ok()) return status;
    BindText(statement.get(), 1, word);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  }
  connection.NoteWrite();
  return Status();
}

bool HasDocumentTimes(Connection& connection) {
  return HasNumbersLayout(connection) && KeepsDocumentTimes(connection);
}

Status ReadDocumentTimes(Connection& connection,
                         const std::function<void(std::string_view, std::int64_t)>& each) {
  if (!HasDocumentTimes(connection)) return Status();
  const std::string operation = "read the documents' times";
  CachedStatement statement(&connection);
  Status status = statement.Prepare(
      operation, "SELECT bestand, modified FROM \"documents\" WHERE modified IS NOT NULL");
  if (!status.ok()) return status;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) continue;
    each(ColumnView(statement.get(), 0), sqlite3_column_int64(statement.get(), 1));
  }
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

Status ReadDocumentTime(Connection& connection, const std::string& bestand,
                        std::optional<std::int64_t>* modified) {
  modified->reset();
  if (!HasDocumentTimes(connection)) return Status();
  const std::string operation = "read the time of " + bestand;
  CachedStatement statement(&connection);
  Status status = statement.Prepare(
      operation, "SELECT modified FROM \"documents\" WHERE bestand = ?1 AND modified IS NOT NULL");
  if (!status.ok()) return status;
  BindText(statement.get(), 1, bestand);
  const int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) *modified = sqlite3_column_int64(statement.get(), 0);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(operation, rc);
  return Status();
}

Status RecordDocumentTime(Connection& connection, const std::string& bestand,
                          std::int64_t modified) {
  if (!HasDocumentTimes(connection)) return Status();
  const std::string operation = "record the time of " + bestand;
  // A document without a word has no entry yet.
  CachedStatement statement(&connection);
  Status status = statement.Prepare(
      operation,
      "INSERT INTO \"documents\"(bestand, modified) VALUES (?1, ?2) "
      "ON CONFLICT(bestand) DO UPDATE SET modified = excluded.modified");
  if (!status.ok()) return status;
  BindText(statement.get(), 1, bestand);
  sqlite3_bind_int64(statement.get(), 2, modified);
  const int rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE) return connection.Error(operation, rc);
  connection.NoteWrite();
  return Status();
}

Status DeleteIndexDocument(Connection& connection, const std::string& bestand,
                           bool keep_entry, bool* deleted) {
  *deleted = false;
  const std::string operation = "delete the words of " + bestand + " from table index";
  std::vector<std::string> statements;
  if (PairsByDocument(connection)) {
    statements.push_back(
        "DELETE FROM \"pairs\" WHERE pair" QUORVEL_PAIRS_OF(
            "(SELECT number FROM \"documents\" WHERE bestand = ?1)"));
    if (!keep_entry) statements.push_back("DELETE FROM \"documents\" WHERE bestand = ?1");
  } else {
    statements.push_back("DELETE FROM \"index\" WHERE bestand = ?1");
  }
  for (const std::string& sql : statements) {
    CachedStatement statement(&connection);
    Status status = statement.Prepare(operation, sql);
    if (!status.ok()) return status;
    BindText(statement.get(), 1, bestand);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    *deleted = *deleted || sqlite3_changes(connection.db()) > 0;
  }
  if (*deleted) connection.NoteWrite();
  return Status();
}

std::string IndexWordsSql(Connection& connection, std::string_view letter) {
  const std::string where =
      letter.empty() ? "" : " WHERE woord LIKE '" + std::string(letter) + "*'";
  if (HasNumbersLayout(connection)) {
    // Forms of a word in the order they were first added, as the rows of
    // table `index` lie in its word index.
    return "SELECT woord FROM \"words\"" + where + " ORDER BY woord, number";
  }
  return "SELECT woord FROM \"index\"" + where + " ORDER BY woord";
}

}  // namespace quorvel::platform
