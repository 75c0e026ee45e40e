#include "platform/testing/older_index.h"

#include <sqlite3.h>

#include "platform/database.h"

namespace quorvel::testing {
namespace {

platform::Status Failed(sqlite3* db, const std::string& what) {
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  return platform::Status::Failure(platform::kEngineErrorBase + 1, what + ": " + message);
}

}  // namespace

platform::Status CreateOlderIndexFile(const std::string& path, const OlderPairs& pairs,
                                      bool vocabulary) {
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
  if (sqlite3_exec(db, ("BEGIN;" + sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = Failed(db, "create the tables of " + path);
  }
  sqlite3_stmt* insert = nullptr;
  if (status.ok() &&
      sqlite3_prepare_v2(db, "INSERT INTO \"index\" (woord, bestand) VALUES (?1, ?2)", -1,
                         &insert, nullptr) != SQLITE_OK) {
    status = Failed(db, "add rows to " + path);
  }
  for (const auto& [woord, bestand] : pairs) {
    if (!status.ok()) break;
    int column = 1;
    for (const std::string* value : {&woord, &bestand}) {
      if (*value == kNullValue) {
        sqlite3_bind_null(insert, column++);
      } else {
        sqlite3_bind_text(insert, column++, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) status = Failed(db, "add a row to " + path);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (status.ok() && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = Failed(db, "commit " + path);
  }
  sqlite3_close(db);
  return status;
}

platform::Status OutsideSql(const std::string& path, const std::string& sql,
                            std::vector<std::string>* rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    const platform::Status status = Failed(db, "open " + path);
    sqlite3_close(db);
    return status;
  }
  sqlite3_busy_timeout(db, 30000);
  if (rows != nullptr) rows->clear();
  char* error = nullptr;
  const int rc = sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int count, char** values, char**) {
        if (out == nullptr) return 0;
        std::string row;
        for (int i = 0; i < count; ++i) {
          if (i > 0) row += '|';
          row += values[i] == nullptr ? "NULL" : values[i];
        }
        static_cast<std::vector<std::string>*>(out)->push_back(std::move(row));
        return 0;
      },
      rows, &error);
  platform::Status status;
  if (rc != SQLITE_OK) {
    status = platform::Status::Failure(platform::kEngineErrorBase + (rc & 0xff),
                                       sql + ": " + (error != nullptr ? error : ""));
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return status;
}

}  // namespace quorvel::testing
