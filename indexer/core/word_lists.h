// The logic of the word-list window, without widgets: the word rules of the
// import, the reader of import files, the letter filter, the three settings,
// and the database work behind moving, removing, storing and exporting words.
//
// Words are compared the way the index database compares them: letter case
// of A to Z does not count (ASCII folding; other bytes compare as they are).
//
// Database functions return a platform::Status naming what failed; they
// never raise. `progress`, when given, is called every kProgressRows rows so
// a window can keep painting during long reads.
#ifndef QUORVEL_INDEXER_CORE_WORD_LISTS_H_
#define QUORVEL_INDEXER_CORE_WORD_LISTS_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/index/index_store.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

inline constexpr int kProgressRows = 4096;
using WordListProgress = std::function<void()>;

// The order of the sorted word lists: the database's order of words, without
// regard to case; words equal that way are neither less than the other (a
// list keeps them in the order they were added).
inline bool ListOrderLess(std::string_view a, std::string_view b) {
  return platform::LessNoCase(a, b);
}

// `text` when every character is one of a to z in either case, else "".
std::string LettersOnly(std::string_view text);
// LettersOnly(text) when that has at least two characters, else "".
std::string CheckWord(std::string_view text);
// The pieces of an import field that are words for the left list: the field
// is cut at every blank; empty pieces and pieces with any character that is
// not a letter a to z are dropped.
std::vector<std::string> SplitLine(std::string_view field);

// Reads an import file as a sequence of fields. A field ends at a comma or
// at the end of a line (CR, LF or CR LF); blanks (spaces and tabs) before a
// field are skipped. A field that begins with a double quote runs to the next
// double quote, which is dropped with everything after it up to the comma or
// line end; a quote that is not closed on its line runs to the end of the
// line, so one stray quote never swallows the rest of the file.
class ImportFieldReader final {
 public:
  explicit ImportFieldReader(std::istream& in) : in_(in) {}

  // Stores the next field in *field; false at the end of the file or when
  // the stream fails (failed() then tells which).
  bool Next(std::string* field);
  bool failed() const { return in_.bad(); }

 private:
  int Peek() { return in_.peek(); }
  void SkipLineEnd();  // after a CR, takes an LF that follows

  std::istream& in_;
};

// Step 6 of the import: from the left list's words in list order, each word
// once whatever its case (the first form met), those that pass CheckWord.
std::vector<std::string> IgnoreCandidates(const std::vector<std::string>& sorted_words);

// The letter button: "ALL" -> "A", "A" -> "B", ..., "Z" -> "ALL".
std::string NextLetterCaption(std::string_view caption);
// True when `caption` filters (any caption but "ALL").
inline bool LetterFilterOn(std::string_view caption) { return caption != "ALL"; }
// The select of the index rows whose word begins with `letter`, either case.
// REQUIRES: `letter` is one of A to Z (the button's caption, never input).
std::string LetterQuery(std::string_view letter);

// The text of a count label: `prefix`, a line break, a blank and the count.
std::string CountText(std::string_view prefix, std::size_t count);
inline constexpr char kIndexWordsPrefix[] = "number of words in Quorvel ";
inline constexpr char kFileWordsPrefix[] = "number of words in file ";
inline constexpr char kIgnoredWordsPrefix[] = "number of words to be ignored ";

// The three settings of the window (delete, update, updatedelete): a stored
// "" means on (-1); any other text is read as a whole number ("1" is 1, a
// text that is no number is 0, off).
std::int16_t ReadListSetting(const std::string& stored);
// delete counts as on only for -1; update, updatedelete and the check marks
// for any number but 0.
inline bool DeleteIsOn(std::int16_t value) { return value == -1; }
inline bool SettingIsOn(std::int16_t value) { return value != 0; }
// Choosing a Settings entry: on (any number but 0) becomes 0, off becomes -1.
inline std::int16_t ToggledSetting(std::int16_t value) { return value != 0 ? 0 : -1; }

// The index database file of the `database` folder setting. The window asks
// for "quorvel.mdb"; the file is written as "Quorvel.mdb" and Linux compares
// case, so that is the name opened. A database server's address names its
// store as it stands.
std::string WordListDatabaseFile(const std::string& database_folder);

// A table cursor on verbodenwoord with current index noway: the window's
// lookup cursor.
platform::Status OpenIgnoreLookup(platform::IndexStore& database,
                                  std::unique_ptr<platform::Recordset>* lookup);

// The distinct words of table index in the order of its index woord (each
// word once whatever its case: the first form in that order), or, with a
// `letter` of A to Z, only the words that begin with it.
platform::Status ReadIndexWords(platform::IndexStore& database, std::string_view letter,
                                std::vector<std::string>* words,
                                const WordListProgress& progress = {});
// Every word of verbodenwoord in the order of its index noway, duplicates
// kept.
platform::Status ReadIgnoreWords(platform::IndexStore& database, std::vector<std::string>* words,
                                 const WordListProgress& progress = {});

// Puts `word` on the ignore list unless `lookup` finds it there, and with
// `delete_rows` removes every row of index whose woord equals it (without
// regard to case; by key under the letters rule "unicode"), the word going
// in as a bound value.
platform::Status IgnoreWord(platform::IndexStore& database, platform::Recordset& lookup,
                            std::string_view word, bool delete_rows);
// Deletes the first verbodenwoord row that `lookup` finds for `word`;
// *removed tells whether there was one.
platform::Status RemoveIgnoredWord(platform::Recordset& lookup, std::string_view word,
                                   bool* removed);
// Deletes every row of verbodenwoord through a connection of its own, in one
// transaction.
platform::Status EmptyIgnoreTable(const std::string& database_file);
// Adds each of `entries` (the right list, in order) that `lookup` does not
// find, is not empty and differs from the last stored one in lower case,
// through a connection of its own. *stored counts the rows added, also when
// a later row fails.
platform::Status StoreIgnoreList(const std::vector<std::string>& entries,
                                 platform::Recordset& lookup, const std::string& database_file,
                                 int* stored);

// "quorvel.txt" for 1 (the index words), "ignored.txt" for 2 (the ignore list).
std::string ExportFileName(int which);
// Writes the export file `which` into `folder` (ending with "/"): the first
// column of the table in index order, each word once whatever its case, each
// line ended by CR LF. The file is written through `files` atomically
// (FileSystem::WriteFileAtomically), so a failure leaves an existing file as
// it was.
// REQUIRES: which is 1 or 2.
platform::Status ExportWords(int which, const std::string& database_file,
                             const std::string& folder, const WordListProgress& progress = {},
                             platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_WORD_LISTS_H_
