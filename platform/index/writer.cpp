#include "platform/index/writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/connection.h"
#include "platform/index/layout.h"
#include "platform/index/layout_sql.h"
#include "platform/sql_translate.h"

namespace quorvel::platform {

using engine::BindText;
using engine::CachedStatement;
using engine::ColumnText;
using engine::ColumnView;
using engine::Connection;
using engine::InSavepoint;
using engine::TableExists;

namespace {

// Pairs added by one statement at most; a batch is cut into powers of two,
// so a handful of statements (each prepared once) serve every size.
constexpr std::size_t kBatchLog2 = 6;
// Forms a writer remembers the numbers of, at most: some 30 MB of table
// and spellings (a table of 2^21 forms grew to 120 MB, most of a large
// build's heap); past it they are forgotten, and the frequent ones come
// back at their next use.
constexpr std::size_t kMaxKnownWords = 1 << 19;

// Runs each of `statements` with `text` bound to ?1, in order; the first
// failure ends it. Sets *changed when one of them changed a row, also when a
// later one fails.
Status RunEachWithText(Connection& connection, std::string_view operation,
                       const std::vector<std::string>& statements, std::string_view text,
                       bool* changed) {
  for (const std::string& sql : statements) {
    CachedStatement statement(&connection);
    Status status = statement.Prepare(operation, sql);
    if (!status.ok()) return status;
    BindText(statement.get(), 1, text);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection.Error(operation, rc);
    *changed = *changed || sqlite3_changes(connection.db()) > 0;
  }
  return Status();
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

Status IndexWordsOfDocument(Connection& connection, const std::string& bestand,
                            std::vector<std::string>* words) {
  words->clear();
  const std::string operation = "read the words of " + bestand;
  CachedStatement statement(&connection);
  Status status = statement.Prepare(
      operation, PairsNumberedByDocument(connection)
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
  const bool numbers = PairsNumberedByDocument(connection);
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
  bool changed = false;
  Status status = RunEachWithText(connection, operation, statements, word, &changed);
  if (status.ok()) connection.NoteWrite();
  return status;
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
  if (PairsNumberedByDocument(connection)) {
    statements.push_back(
        "DELETE FROM \"pairs\" WHERE pair" QUORVEL_PAIRS_OF(
            "(SELECT number FROM \"documents\" WHERE bestand = ?1)"));
    if (!keep_entry) statements.push_back("DELETE FROM \"documents\" WHERE bestand = ?1");
  } else {
    statements.push_back("DELETE FROM \"index\" WHERE bestand = ?1");
  }
  Status status = RunEachWithText(connection, operation, statements, bestand, deleted);
  if (status.ok() && *deleted) connection.NoteWrite();
  return status;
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
