/*
 * Reads, filters and writes the words of two tables, the index and the ignore list, and turns
 * import text into words. An import runs ImportFieldReader, then SplitLine, then, on the sorted
 * result, IgnoreCandidates, and StoreIgnoreList saves what comes out. Several steps compare a word
 * only with the one before it, so they depend on sorted input. Database errors travel back as the
 * first Status that is not ok. The `lookup` cursor comes from OpenIgnoreLookup and is passed in by
 * the caller, while the functions that take a file name open a connection of their own.
 */
#include "indexer/core/word_lists.h"

#include <cassert>
#include <string_view>
#include <unordered_set>

#include "common/schema.h"
#include "indexer/core/modQuorvel.h"
#include "platform/ascii_text.h"
#include "platform/store_factory.h"
#include "platform/unicode_words.h"

namespace quorvel {
namespace {

using platform::IndexStore;
using platform::Recordset;
using platform::Status;

// Calls `add` with the first column of every row of `rows` that is not Null,
// skipping a word whose lower-case form equals that of the word before it.
Status ForEachDistinctWord(Recordset& rows, const WordListProgress& progress,
                           const std::function<void(std::string)>& add) {
  std::string last_lower;
  // Without this flag an empty first word would equal the initial last_lower and be skipped.
  bool first = true;
  long count = 0;
  while (!rows.AtEnd()) {
    const platform::Value value = rows.Field(0);
    if (!platform::IsNull(value)) {
      std::string word = platform::ValueText(value);
      std::string lower = platform::FoldCase(word);
      // Only neighbours are compared, so the rows must come in an order that puts case forms
      // together: "house", "Tree", "tree" gives "house" and "Tree".
      if (first || lower != last_lower) {
        add(std::move(word));
        last_lower = std::move(lower);
        first = false;
      }
    }
    // Null and repeated rows count too, so the calls come at rows 4096, 8192 and so on, however
    // few words are added.
    if (progress && ++count % kProgressRows == 0) progress();
    if (Status moved = rows.MoveNext(); !moved.ok()) return moved;
  }
  return Status();
}

// Gives a table cursor with a current index, which the Seek calls on the ignore list rely on.
Status OpenSorted(IndexStore& database, const char* table, const char* index,
                  std::unique_ptr<Recordset>* rows) {
  if (Status opened = database.OpenTable(table, rows); !opened.ok()) return opened;
  return (*rows)->SetIndex(index);
}

// The first column of `table` in the order of its index on that column, read
// from the index alone. A table cursor in index order fetches every row from
// the table as well, which on an index of millions of pairs takes ten times
// as long. Rows with equal keys come in the order they were added, as they
// do through the table cursor.
Status OpenColumnInIndexOrder(IndexStore& database, const char* table, const char* column,
                              std::unique_ptr<Recordset>* rows) {
  // Names of tables and columns go into the SQL text itself, so callers may pass only schema
  // constants.
  const std::string sql = std::string("SELECT ") + column + " FROM [" + table + "] ORDER BY " +
                          column;
  return database.OpenRecordset(sql, platform::RecordsetType::kSnapshot, {}, rows);
}

}  // namespace

// It is all or nothing: "ab1" gives "", not "ab".
std::string LettersOnly(std::string_view text) {
  if (text.empty()) return {};
  for (char c : text) {
    if (!platform::IsAsciiLetter(c)) return {};
  }
  return std::string(text);
}

std::string CheckWord(std::string_view text) {
  std::string word = LettersOnly(text);
  // Size counts bytes, which here equals letters, since LettersOnly lets only ASCII through.
  return word.size() >= 2 ? word : std::string();
}

std::vector<std::string> SplitLine(std::string_view field) {
  std::vector<std::string> words;
  while (true) {
    const std::size_t blank = field.find(' ');
    // Without a further blank, `blank` is npos and substr takes the rest, so the last piece is
    // handled before the loop ends. Only a space cuts; a tab inside a piece makes that piece fail
    // LettersOnly.
    std::string word = LettersOnly(field.substr(0, blank));
    if (!word.empty()) words.push_back(std::move(word));
    if (blank == std::string_view::npos) break;
    field.remove_prefix(blank + 1);
  }
  return words;
}

void ImportFieldReader::SkipLineEnd() {
  // Peeks before taking, so that a lone CR does not cost the next field its first character.
  if (Peek() == '\n') in_.get();
}

bool ImportFieldReader::Next(std::string* field) {
  field->clear();
  while (Peek() == ' ' || Peek() == '\t') in_.get();
  int c = Peek();
  // Blanks are already skipped here, so trailing blanks, or a comma at the very end of the file,
  // give no further field.
  if (c == std::char_traits<char>::eof()) return false;

  bool quoted = false;
  // A quote is special only as the first character; later in an unquoted field it is kept as text.
  if (c == '"') {
    in_.get();
    quoted = true;
    while ((c = in_.get()) != std::char_traits<char>::eof() && c != '"' && c != '\r' &&
           c != '\n') {
      *field += static_cast<char>(c);
    }
    if (c == '\r') SkipLineEnd();
    // The line end has already been taken at this point. Going on to the loop below would swallow
    // the following line as the tail of this field.
    if (c != '"') return !in_.bad();  // unclosed: the line end ended the field
  }
  // After a closing quote, what stands before the delimiter is dropped.
  while ((c = in_.get()) != std::char_traits<char>::eof()) {
    if (c == ',' || c == '\n') break;
    if (c == '\r') {
      SkipLineEnd();
      break;
    }
    if (!quoted) *field += static_cast<char>(c);
  }
  // The end of the file also closes a field, so a last line without a line end is still returned,
  // and the next call gives false.
  return !in_.bad();
}

std::vector<std::string> IgnoreCandidates(const std::vector<std::string>& sorted_words) {
  std::vector<std::string> candidates;
  // A blank equals no word made of letters, so the first word is not taken for a repeat.
  std::string previous = " ";
  for (const std::string& word : sorted_words) {
    std::string lower = platform::FoldCase(word);
    if (lower == previous) continue;
    std::string checked = CheckWord(word);
    if (!checked.empty()) candidates.push_back(std::move(checked));
    // Remembered even when CheckWord refused the word. For "a", "Dog", "dog": "a" is too short,
    // "Dog" is kept and "dog" is skipped.
    previous = std::move(lower);
  }
  return candidates;
}

std::string NextLetterCaption(std::string_view caption) {
  // Captions of any length but one start the cycle again at "A".
  if (caption == "ALL" || caption.size() != 1) return "A";
  const char next = static_cast<char>(caption[0] + 1);
  if (next == '[') return "ALL";  // the character after "Z"
  return std::string(1, next);
}

std::string LetterQuery(std::string_view letter) {
  assert(letter.size() == 1 && platform::IsAsciiUpper(letter[0]));
  // The `*` is the pattern's wildcard for any run of characters. The letter is put into the text
  // as it is, which the precondition of a single capital allows.
  return "SELECT * FROM index WHERE woord LIKE '" + std::string(letter) + "*' ORDER BY woord";
}

std::string CountText(std::string_view prefix, std::size_t count) {
  return std::string(prefix) + "\n " + std::to_string(count);
}

std::int16_t ReadListSetting(const std::string& stored) {
  // Tested before the conversion, which reads text that is no number as 0, the opposite of what an
  // empty setting means.
  if (stored.empty()) return -1;
  return OptionToInt16(stored);
}

std::string WordListDatabaseFile(const std::string& database_folder) {
  return platform::IndexStoreName(database_folder);
}

Status OpenIgnoreLookup(IndexStore& database, std::unique_ptr<Recordset>* lookup) {
  return OpenSorted(database, schema::kVerbodenTable, schema::kNoway, lookup);
}

Status ReadIndexWords(IndexStore& database, std::string_view letter,
                      std::vector<std::string>* words, const WordListProgress& progress) {
  // Cleared before opening, so a failed open leaves no words of an earlier call. A failure in
  // mid-read leaves those read so far.
  words->clear();
  std::unique_ptr<Recordset> rows;
  // Read from the words of the index, not from its every row.
  if (Status opened = database.OpenIndexWords(letter, &rows); !opened.ok()) return opened;
  if (database.letters() == platform::LetterRule::kUnicode) {
    // Forms of one word by its key ("Café", "cafe") need not lie side by
    // side in the order of the column: the first form met stands for all.
    std::unordered_set<std::string> keys;
    return ForEachDistinctWord(*rows, progress, [&](std::string word) {
      // insert().second is true only for a key not met before, so later spellings fall away while
      // the order of first forms is kept.
      if (keys.insert(platform::FoldWordKey(word)).second) words->push_back(std::move(word));
    });
  }
  return ForEachDistinctWord(*rows, progress,
                             [words](std::string word) { words->push_back(std::move(word)); });
}

// Has its own loop instead of ForEachDistinctWord because duplicates must stay: rows "dog" and
// "Dog" both appear.
Status ReadIgnoreWords(IndexStore& database, std::vector<std::string>* words,
                       const WordListProgress& progress) {
  words->clear();
  std::unique_ptr<Recordset> rows;
  if (Status opened = OpenColumnInIndexOrder(database, schema::kVerbodenTable, schema::kNoway,
                                              &rows);
      !opened.ok()) {
    return opened;
  }
  long count = 0;
  while (!rows->AtEnd()) {
    const platform::Value value = rows->Field(0);
    if (!platform::IsNull(value)) words->push_back(platform::ValueText(value));
    if (progress && ++count % kProgressRows == 0) progress();
    if (Status moved = rows->MoveNext(); !moved.ok()) return moved;
  }
  return Status();
}

// The word goes on the list before index rows are deleted. If a delete fails, the word stays
// listed, and a repeated call finds it there and goes straight to the deletion.
Status IgnoreWord(IndexStore& database, Recordset& lookup, std::string_view word,
                  bool delete_rows) {
  if (Status sought = lookup.Seek(word); !sought.ok()) return sought;
  if (lookup.NoMatch()) {
    if (Status added = lookup.AddNew(); !added.ok()) return added;
    if (Status set = lookup.SetField(schema::kNoway, std::string(word)); !set.ok()) return set;
    if (Status updated = lookup.Update(); !updated.ok()) return updated;
  }
  if (!delete_rows) return Status();
  if (database.letters() != platform::LetterRule::kUnicode) return database.DeleteIndexWord(word);
  // Every spelling of the word goes: those whose key is its key.
  std::vector<std::string> spellings;
  {
    // The inner block releases this cursor before the deletes below start, so the rows are not
    // changed under an open read. That is why the spellings are collected first.
    std::unique_ptr<Recordset> rows;
    if (Status opened = database.OpenIndexWords("", &rows); !opened.ok()) return opened;
    const std::string key = platform::FoldWordKey(word);
    Status read = ForEachDistinctWord(*rows, {}, [&](std::string spelling) {
      if (platform::FoldWordKey(spelling) == key) spellings.push_back(std::move(spelling));
    });
    if (!read.ok()) return read;
  }
  for (const std::string& spelling : spellings) {
    if (Status deleted = database.DeleteIndexWord(spelling); !deleted.ok()) return deleted;
  }
  return Status();
}

Status RemoveIgnoredWord(Recordset& lookup, std::string_view word, bool* removed) {
  *removed = false;
  if (Status sought = lookup.Seek(word); !sought.ok()) return sought;
  // A word that is not there is no error: the Status is ok and *removed stays false.
  if (lookup.NoMatch()) return Status();
  // Takes only the row that Seek stopped at. With "dog" and "Dog" on the list, two calls are
  // needed to remove both.
  if (Status deleted = lookup.Delete(); !deleted.ok()) return deleted;
  *removed = true;
  return Status();
}

Status EmptyIgnoreTable(const std::string& database_file) {
  std::unique_ptr<IndexStore> database;
  if (Status opened = platform::OpenIndexStore(database_file, &database); !opened.ok()) return opened;
  if (Status begun = database->BeginTrans(); !begun.ok()) return begun;
  if (Status deleted = database->Execute("Delete * FROM verbodenwoord"); !deleted.ok()) {
    (void)database->Rollback();
    // Returns the error of the delete; the result of the rollback is dropped so it cannot hide the
    // cause.
    return deleted;
  }
  if (Status committed = database->CommitTrans(); !committed.ok()) return committed;
  return database->Close();
}

Status StoreIgnoreList(const std::vector<std::string>& entries, Recordset& lookup,
                       const std::string& database_file, int* stored) {
  *stored = 0;
  std::unique_ptr<IndexStore> database;
  if (Status opened = platform::OpenIndexStore(database_file, &database); !opened.ok()) return opened;
  std::unique_ptr<Recordset> adding;
  if (Status opened = database->OpenTable(schema::kVerbodenTable, &adding); !opened.ok()) {
    return opened;
  }
  std::string last_stored;
  for (const std::string& entry : entries) {
    // `lookup` is the caller's cursor, while rows are added through `adding` on a second
    // connection.
    if (Status sought = lookup.Seek(entry); !sought.ok()) return sought;
    if (!lookup.NoMatch() || entry.empty()) continue;
    std::string lower = platform::FoldCase(entry);
    // Catches a neighbour that differs only in case without relying on `lookup` to see the row
    // just added. With "dog" in the table, the entries "Cat", "cat", "DOG", "", "eel" store "Cat"
    // and "eel".
    if (lower == last_stored) continue;
    if (Status added = adding->AddNew(); !added.ok()) return added;
    if (Status set = adding->SetField(schema::kNoway, entry); !set.ok()) return set;
    if (Status updated = adding->Update(); !updated.ok()) return updated;
    // Counted only after Update succeeds, so a row that failed is not included.
    ++*stored;
    last_stored = std::move(lower);
  }
  // The cursor is released before the connection it belongs to is closed.
  adding.reset();
  return database->Close();
}

std::string ExportFileName(int which) { return which == 1 ? "quorvel.txt" : "ignored.txt"; }

Status ExportWords(int which, const std::string& database_file, const std::string& folder,
                   const WordListProgress& progress, platform::FileSystem& files) {
  assert(which == 1 || which == 2);
  std::unique_ptr<IndexStore> database;
  if (Status opened = platform::OpenIndexStore(database_file, &database); !opened.ok()) return opened;
  std::unique_ptr<Recordset> rows;
  Status opened =
      which == 1
          ? database->OpenIndexWords("", &rows)
          : OpenColumnInIndexOrder(*database, schema::kVerbodenTable, schema::kNoway, &rows);
  if (!opened.ok()) return opened;

  // The whole export is built in memory and the file is touched only after the last row was read,
  // so a read error leaves an earlier export alone.
  std::string text;
  Status written = ForEachDistinctWord(*rows, progress, [&text](std::string word) {
    text += word;
    text += "\r\n";
  });
  if (written.ok()) written = files.WriteFileAtomically(folder + ExportFileName(which), text);
  if (!written.ok()) return written;
  rows.reset();
  // By now the file is written, so an error from Close is returned although the export exists.
  return database->Close();
}

}  // namespace quorvel
