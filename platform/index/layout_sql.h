// The names and the SQL of the index layout (see platform/index/layout.h),
// shared by the files of this folder and by no one else.
#ifndef QUORVEL_PLATFORM_INDEX_LAYOUT_SQL_H_
#define QUORVEL_PLATFORM_INDEX_LAYOUT_SQL_H_

#include <string_view>

#include "platform/table_names.h"

namespace quorvel::platform {

// The names of platform/table_names.h that the layout's code compares with.
inline constexpr std::string_view kIndexName = tables::kIndex;
inline constexpr std::string_view kWoord = tables::kWoord;
inline constexpr std::string_view kBestand = tables::kBestand;
inline constexpr std::string_view kWoordId = tables::kWoordId;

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
inline constexpr int kPlaceBits = 32;

// A document's `modified` is the modification time of the file as it was
// read (nanoseconds since 1970), Null when none was recorded.
inline constexpr char kTablesDdl[] =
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
inline constexpr char kViewsDdl[] =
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
inline constexpr const char* kViewTriggers[] = {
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

// The word counts, kept by triggers on the pairs; a word whose last pair
// goes leaves the words. A bulk load drops them (and the
// pairs by word) and counts once at its end.
inline constexpr const char* kCountTriggerNames[] = {"pairs_count_insert", "pairs_count_delete",
                                              "pairs_count_update"};
#define QUORVEL_COUNT_UP(row) "UPDATE \"words\" SET uses = uses + 1 WHERE number = " row ".word; "
#define QUORVEL_COUNT_DOWN(row)                                                  \
  "UPDATE \"words\" SET uses = uses - 1 WHERE number = " row ".word; "          \
  "DELETE FROM \"words\" WHERE number = " row ".word AND uses <= 0; "
inline constexpr const char* kCountTriggers[] = {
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
inline constexpr char kRecount[] =
    "UPDATE \"words\" SET uses = (SELECT count(*) FROM \"pairs\" WHERE word = \"words\".number);"
    "DELETE FROM \"words\" WHERE uses <= 0;";

// The indexes that table `index`'s own indexes stand for.
inline constexpr char kWordsInOrder[] = "words.woord";
inline constexpr char kWordsInOrderDdl[] =
    "CREATE INDEX IF NOT EXISTS \"words.woord\" ON \"words\"(woord);";
// What stands for the words in order while a bulk load defers them: an
// index of that name that holds no word, so costs nothing to keep. Its name
// tells the end of the load, or the repair after a crash, to build it.
inline constexpr char kWordsInOrderDeferredDdl[] =
    "DROP INDEX \"words.woord\"; CREATE INDEX \"words.woord\" ON \"words\"(woord) WHERE 0;";
inline constexpr char kPairsByWord[] = "pairs.word";
// By word, then by pair number: by document.
inline constexpr char kPairsByWordDdl[] =
    "CREATE INDEX IF NOT EXISTS \"pairs.word\" ON \"pairs\"(word);";
// The pairs lie by document already; that table `index` has an index on
// bestand is kept as an index of this name that holds no pair.
inline constexpr char kPairsByDocument[] = "pairs.document";
inline constexpr char kPairsByDocumentDdl[] =
    "CREATE INDEX IF NOT EXISTS \"pairs.document\" ON \"pairs\"(word) WHERE 0;";

// The word copy (see platform/index/word_copy_format.h) that the
// searches judge their criteria on: at most one row, which triggers on the
// words delete as soon as a word is added, goes or changes its form or its
// number, so that every writer (an outside tool or an earlier program as
// well) leaves no stale copy behind; a missing row means "judge the words
// themselves". A change of uses leaves it: the copy's uses are an estimate,
// only ever used to plan how the pairs are read.
inline constexpr char kWordCopyTable[] = "words_copy";
inline constexpr char kWordCopyDdl[] =
    "CREATE TABLE IF NOT EXISTS \"words_copy\"(one INTEGER PRIMARY KEY CHECK (one = 1), "
    "copy BLOB NOT NULL);";
inline constexpr const char* kWordCopyTriggerNames[] = {"words_copy_insert", "words_copy_delete",
                                                 "words_copy_update"};
// By its key, not "DELETE FROM" alone: that would clear the table's page,
// and so write it, at every new word of a run.
#define QUORVEL_DROP_WORD_COPY "BEGIN DELETE FROM \"words_copy\" WHERE one = 1; END;"
inline constexpr const char* kWordCopyTriggers[] = {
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
inline constexpr char kWordCopySize[] =
    "SELECT length(copy) FROM \"words_copy\" WHERE one = 1 AND (SELECT count(*) FROM sqlite_schema "
    "WHERE type = 'trigger' AND tbl_name = 'words' AND name IN ('words_copy_insert', "
    "'words_copy_delete', 'words_copy_update')) = 3";
// How long a writer waits for the write lock to make the copy before it

inline constexpr char kDocumentTimesDdl[] = "ALTER TABLE \"documents\" ADD COLUMN modified INTEGER;";

// ---------------------------------------------------------------------------
// The earlier layout, as a reader that cannot convert it finds it.

// The vocabulary table an earlier version kept beside table `index`, its
// word counts: one row per exact form with its number of rows, kept by
// triggers.
inline constexpr char kVocabularyTable[] = "vocabulary";
inline constexpr const char* kVocabularyTriggers[] = {"vocabulary_insert", "vocabulary_delete",
                                               "vocabulary_update"};
inline constexpr char kVocabularyDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS \"vocabulary_delete\" AFTER DELETE ON \"index\" "
    "WHEN old.woord IS NOT NULL BEGIN "
    "UPDATE \"vocabulary\" SET uses = uses - 1 WHERE woord = old.woord COLLATE BINARY; "
    "DELETE FROM \"vocabulary\" WHERE woord = old.woord COLLATE BINARY AND uses <= 0; END;";

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_LAYOUT_SQL_H_
