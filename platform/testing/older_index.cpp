/*
 * Builds SQLite index files in two earlier layouts and runs plain SQL on a file, over direct
 * connections that bypass the platform's database classes. CreateOlderIndexFile writes tables and
 * rows in one transaction. CreateOlderNumbersFile starts from such a file and has OutsideSql
 * convert it, so its pairs pass through a real table `index` before they become numbers. Engine
 * errors come back as a Status with SQLite's own text, and a transaction cut short by an error is
 * rolled back when its connection closes.
 */
#include "platform/testing/older_index.h"

#include <sqlite3.h>

#include "platform/database.h"

namespace quorvel::testing {
namespace {

// Must run before the connection is used again or closed, because sqlite3_errmsg describes the
// latest call on `db`. The number is the same for every failure; only the text tells them apart.
platform::Status Failed(sqlite3* db, const std::string& what) {
  // sqlite3_open leaves a null handle when it cannot allocate the connection, so there is no
  // message to ask for.
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  return platform::Status::Failure(platform::kEngineErrorBase + 1, what + ": " + message);
}

}  // namespace

// `path` must not hold these tables yet: CREATE TABLE has no IF NOT EXISTS, so a second call on
// the same file fails and leaves its content as it was.
platform::Status CreateOlderIndexFile(const std::string& path, const OlderPairs& pairs,
                                      bool vocabulary) {
  // INDEX is an SQL keyword, hence the quotes around the table's name. NOCASE makes comparisons of
  // woord ignore ASCII case, while bestand compares byte for byte. Only `index` receives rows
  // below; the other tables stay empty.
  std::string sql =
      "PRAGMA application_id = 1364609073; PRAGMA user_version = 32;"
      "CREATE TABLE \"index\" (\"woord\" TEXT COLLATE NOCASE, \"bestand\" TEXT, "
      "\"woordID\" INTEGER);"
      "CREATE INDEX \"index.woord\" ON \"index\" (\"woord\");"
      "CREATE INDEX \"index.bestand\" ON \"index\" (\"bestand\");"
      "CREATE TABLE \"verbodenwoord\" (\"noway\" TEXT COLLATE NOCASE);"
      "CREATE INDEX \"verbodenwoord.noway\" ON \"verbodenwoord\" (\"noway\");"
      "CREATE TABLE \"htmlcode\" (\"html\" TEXT COLLATE NOCASE);"
      "CREATE INDEX \"htmlcode.html\" ON \"htmlcode\" (\"html\");"
      "CREATE TABLE \"inhoud\" (\"bestand\" TEXT, \"grootte\" TEXT COLLATE NOCASE);"
      "CREATE UNIQUE INDEX \"inhoud.bestand\" ON \"inhoud\" (\"bestand\");";
  // The triggers exist before the first row goes in, so the inserts below fill the vocabulary
  // themselves. The key is BINARY although the column is NOCASE: the words Appel, appel, Appel
  // give Appel 2 uses and appel 1. A word whose count drops to 0 loses its row, and Null words are
  // not counted. The update trigger compares in BINARY too, so a change of case alone moves a use
  // from one spelling to the other.
  if (vocabulary) {
    sql +=
        "CREATE TABLE \"vocabulary\"(woord TEXT COLLATE NOCASE NOT NULL, uses INTEGER NOT NULL, "
        "PRIMARY KEY (woord COLLATE BINARY)) WITHOUT ROWID;"
        "CREATE TRIGGER \"vocabulary_insert\" AFTER INSERT ON \"index\" "
        "WHEN new.woord IS NOT NULL BEGIN "
        "INSERT INTO \"vocabulary\"(woord, uses) VALUES (new.woord, 1) "
        "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;"
        "CREATE TRIGGER \"vocabulary_delete\" AFTER DELETE ON \"index\" "
        "WHEN old.woord IS NOT NULL BEGIN "
        "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
        "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; END;"
        "CREATE TRIGGER \"vocabulary_update\" AFTER UPDATE OF woord ON \"index\" "
        "WHEN old.woord IS NOT new.woord COLLATE BINARY BEGIN "
        "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
        "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; "
        "INSERT INTO \"vocabulary\"(woord, uses) SELECT new.woord, 1 WHERE new.woord IS NOT NULL "
        "ON CONFLICT (woord COLLATE BINARY) DO UPDATE SET uses = uses + 1; END;";
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return Failed(db, "create " + path);
  platform::Status status;
  // BEGIN opens a transaction that stays open across the inserts and ends at the COMMIT below, so
  // tables and rows appear together or not at all.
  if (sqlite3_exec(db, ("BEGIN;" + sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = Failed(db, "create the tables of " + path);
  }
  // Stays null if the tables failed or the statement does not compile; the loop then stops before
  // using it, and sqlite3_finalize accepts null.
  sqlite3_stmt* insert = nullptr;
  // woordID is not in the column list, so it is Null in every row.
  if (status.ok() &&
      sqlite3_prepare_v2(db, "INSERT INTO \"index\" (woord, bestand) VALUES (?1, ?2)", -1,
                         &insert, nullptr) != SQLITE_OK) {
    status = Failed(db, "add rows to " + path);
  }
  for (const auto& [woord, bestand] : pairs) {
    if (!status.ok()) break;
    // SQLite numbers parameters from 1: woord goes to ?1 and bestand to ?2.
    int column = 1;
    for (const std::string* value : {&woord, &bestand}) {
      // Only the exact marker becomes Null; an empty string is stored as empty text.
      if (*value == kNullValue) {
        sqlite3_bind_null(insert, column++);
      } else {
        // The length is passed, so the text need not end at a zero byte, and SQLITE_TRANSIENT
        // makes SQLite take its own copy.
        sqlite3_bind_text(insert, column++, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
      }
    }
    // An INSERT returns no rows, so success is SQLITE_DONE, not SQLITE_ROW.
    if (sqlite3_step(insert) != SQLITE_DONE) status = Failed(db, "add a row to " + path);
    // A statement that has been stepped must be reset before new values can be bound. The error
    // text has already been taken by then.
    sqlite3_reset(insert);
  }
  // Comes before the close, since sqlite3_close refuses a connection that still has a prepared
  // statement.
  sqlite3_finalize(insert);
  if (status.ok() && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = Failed(db, "commit " + path);
  }
  sqlite3_close(db);
  return status;
}

// Numbers follow first appearance, through ORDER BY min(rowid). The pairs (b,y), (a,x), (b,x) give
// documents y=1, x=2, words b=1 with 2 uses, a=2 with 1, and number pairs (1,1), (2,2), (1,2). The
// LEFT JOINs keep rows whose word or document is Null. The counting triggers on `pairs` come after
// it is filled, or they would add to uses that count(*) has already set.
platform::Status CreateOlderNumbersFile(const std::string& path, const OlderPairs& pairs) {
  // No vocabulary table here: `words` carries the counts in its uses column.
  platform::Status status = CreateOlderIndexFile(path, pairs, false);
  // The table `index` has to be dropped before a view can take its name. INSTEAD OF triggers then
  // let writes to the view reach the number tables; a delete through `index` removes one matching
  // pair per row, while `index_rows` addresses a pair by its rowid. An error midway leaves the
  // file in the layout made above.
  if (!status.ok()) return status;
  // As that version converted it.
  return OutsideSql(path,
    "BEGIN;"
    "CREATE TABLE \"documents\"(number INTEGER PRIMARY KEY, bestand TEXT NOT NULL "
    "UNIQUE);"
    "CREATE TABLE \"words\"(number INTEGER PRIMARY KEY, woord TEXT COLLATE NOCASE NOT "
    "NULL, uses INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX \"words.form\" ON \"words\"(woord COLLATE BINARY);"
    "CREATE TABLE \"pairs\"(word INTEGER, document INTEGER, woordID INTEGER);"
    "INSERT INTO \"documents\"(bestand) SELECT bestand FROM \"index\" WHERE bestand IS "
    "NOT NULL GROUP BY bestand COLLATE BINARY ORDER BY min(rowid);"
    "INSERT INTO \"words\"(woord, uses) SELECT woord, count(*) FROM \"index\" WHERE woord "
    "IS NOT NULL GROUP BY woord COLLATE BINARY ORDER BY min(rowid);"
    "INSERT INTO \"pairs\"(word, document, woordID) SELECT w.number, d.number, i.woordID "
    "FROM \"index\" AS i LEFT JOIN \"words\" AS w ON w.woord = i.woord COLLATE BINARY "
    "LEFT JOIN \"documents\" AS d ON d.bestand = i.bestand ORDER BY i.rowid;"
    "DROP TABLE \"index\";"
    "CREATE INDEX \"words.woord\" ON \"words\"(woord);"
    "CREATE VIEW \"index\"(woord, bestand, woordID) AS SELECT w.woord, d.bestand, "
    "p.woordID FROM \"pairs\" AS p LEFT JOIN \"words\" AS w ON w.number = p.word LEFT "
    "JOIN \"documents\" AS d ON d.number = p.document;"
    "CREATE VIEW \"index_rows\"(pair, woord, bestand, woordID) AS SELECT p.rowid, "
    "w.woord, d.bestand, p.woordID FROM \"pairs\" AS p LEFT JOIN \"words\" AS w ON "
    "w.number = p.word LEFT JOIN \"documents\" AS d ON d.number = p.document;"
    "CREATE INDEX \"pairs.document\" ON \"pairs\"(document, word);"
    "CREATE INDEX \"pairs.word\" ON \"pairs\"(word, document);"
    "CREATE TRIGGER \"index_insert\" INSTEAD OF INSERT ON \"index\" BEGIN INSERT INTO "
    "\"documents\"(bestand) SELECT new.bestand WHERE new.bestand IS NOT NULL ON CONFLICT "
    "DO NOTHING; INSERT INTO \"words\"(woord) SELECT new.woord WHERE new.woord IS NOT "
    "NULL ON CONFLICT DO NOTHING; INSERT INTO \"pairs\"(word, document, woordID) VALUES "
    "((SELECT number FROM \"words\" WHERE woord = new.woord COLLATE BINARY), (SELECT "
    "number FROM \"documents\" WHERE bestand = new.bestand), new.woordID); END;"
    "CREATE TRIGGER \"index_delete\" INSTEAD OF DELETE ON \"index\" BEGIN DELETE FROM "
    "\"pairs\" WHERE rowid = (SELECT p.rowid FROM \"pairs\" AS p WHERE p.word IS (SELECT "
    "number FROM \"words\" WHERE woord = old.woord COLLATE BINARY) AND p.document IS "
    "(SELECT number FROM \"documents\" WHERE bestand = old.bestand) AND p.woordID IS "
    "old.woordID LIMIT 1); END;"
    "CREATE TRIGGER \"index_update\" INSTEAD OF UPDATE ON \"index\" BEGIN INSERT INTO "
    "\"documents\"(bestand) SELECT new.bestand WHERE new.bestand IS NOT NULL ON CONFLICT "
    "DO NOTHING; INSERT INTO \"words\"(woord) SELECT new.woord WHERE new.woord IS NOT "
    "NULL ON CONFLICT DO NOTHING; UPDATE \"pairs\" SET word = (SELECT number FROM "
    "\"words\" WHERE woord = new.woord COLLATE BINARY), document = (SELECT number FROM "
    "\"documents\" WHERE bestand = new.bestand), woordID = new.woordID WHERE rowid = "
    "(SELECT p.rowid FROM \"pairs\" AS p WHERE p.word IS (SELECT number FROM \"words\" "
    "WHERE woord = old.woord COLLATE BINARY) AND p.document IS (SELECT number FROM "
    "\"documents\" WHERE bestand = old.bestand) AND p.woordID IS old.woordID LIMIT 1); "
    "END;"
    "CREATE TRIGGER \"index_rows_insert\" INSTEAD OF INSERT ON \"index_rows\" BEGIN "
    "INSERT INTO \"documents\"(bestand) SELECT new.bestand WHERE new.bestand IS NOT NULL "
    "ON CONFLICT DO NOTHING; INSERT INTO \"words\"(woord) SELECT new.woord WHERE "
    "new.woord IS NOT NULL ON CONFLICT DO NOTHING; INSERT INTO \"pairs\"(word, document, "
    "woordID) VALUES ((SELECT number FROM \"words\" WHERE woord = new.woord COLLATE "
    "BINARY), (SELECT number FROM \"documents\" WHERE bestand = new.bestand), "
    "new.woordID); END;"
    "CREATE TRIGGER \"index_rows_delete\" INSTEAD OF DELETE ON \"index_rows\" BEGIN "
    "DELETE FROM \"pairs\" WHERE rowid = old.pair; END;"
    "CREATE TRIGGER \"index_rows_update\" INSTEAD OF UPDATE ON \"index_rows\" BEGIN "
    "INSERT INTO \"documents\"(bestand) SELECT new.bestand WHERE new.bestand IS NOT NULL "
    "ON CONFLICT DO NOTHING; INSERT INTO \"words\"(woord) SELECT new.woord WHERE "
    "new.woord IS NOT NULL ON CONFLICT DO NOTHING; UPDATE \"pairs\" SET word = (SELECT "
    "number FROM \"words\" WHERE woord = new.woord COLLATE BINARY), document = (SELECT "
    "number FROM \"documents\" WHERE bestand = new.bestand), woordID = new.woordID WHERE "
    "rowid = old.pair; END;"
    "CREATE TRIGGER \"pairs_count_insert\" AFTER INSERT ON \"pairs\" WHEN new.word IS NOT "
    "NULL BEGIN UPDATE \"words\" SET uses = uses + 1 WHERE number = new.word; END;"
    "CREATE TRIGGER \"pairs_count_delete\" AFTER DELETE ON \"pairs\" WHEN old.word IS NOT "
    "NULL BEGIN UPDATE \"words\" SET uses = uses - 1 WHERE number = old.word; DELETE FROM "
    "\"words\" WHERE number = old.word AND uses <= 0; END;"
    "CREATE TRIGGER \"pairs_count_update\" AFTER UPDATE OF word ON \"pairs\" WHEN "
    "old.word IS NOT new.word BEGIN UPDATE \"words\" SET uses = uses + 1 WHERE number = "
    "new.word; UPDATE \"words\" SET uses = uses - 1 WHERE number = old.word; DELETE FROM "
    "\"words\" WHERE number = old.word AND uses <= 0; END;"
    "COMMIT;");
}

// `sql` may hold several statements; they run in order up to the first error, and the rows of all
// of them land in one list.
platform::Status OutsideSql(const std::string& path, const std::string& sql,
                            std::vector<std::string>* rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed
    // after it is read.
    const platform::Status status = Failed(db, "open " + path);
    sqlite3_close(db);
    return status;
  }
  // Waits up to 30 seconds for a lock held by another connection before giving up with a busy
  // error.
  sqlite3_busy_timeout(db, 30000);
  // Old content goes even if the SQL then fails; rows delivered before an error stay in the list.
  if (rows != nullptr) rows->clear();
  char* error = nullptr;
  const int rc = sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int count, char** values, char**) {
        // `out` is the `rows` pointer given to sqlite3_exec, null when the caller wants no rows.
        // Returning 0 lets the query go on; any other value would abort it.
        if (out == nullptr) return 0;
        std::string row;
        for (int i = 0; i < count; ++i) {
          // The fields a, Null and 3 become "a|NULL|3". A '|' inside a value is not escaped, and
          // the text NULL looks the same as a Null.
          if (i > 0) row += '|';
          row += values[i] == nullptr ? "NULL" : values[i];
        }
        static_cast<std::vector<std::string>*>(out)->push_back(std::move(row));
        return 0;
      },
      rows, &error);
  platform::Status status;
  if (rc != SQLITE_OK) {
    // The low byte is the primary result code, so an extended code is reduced to its family: 2067
    // (unique constraint) gives 19 (constraint).
    status = platform::Status::Failure(platform::kEngineErrorBase + (rc & 0xff),
                                       sql + ": " + (error != nullptr ? error : ""));
  }
  // sqlite3_exec allocated the message, so SQLite must free it, once its text has been copied into
  // the status; null is allowed.
  sqlite3_free(error);
  sqlite3_close(db);
  return status;
}

}  // namespace quorvel::testing
