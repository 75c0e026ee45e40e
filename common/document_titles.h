// The titles of the documents, kept by the indexing run for the result
// pages of the `pagesize` option in a table of their own, `titles`
// (bestand, title, grootte), which exists only once a run with the option
// on has made it: with the option off nothing of it is written.
//
// A title row holds the size the document had when its title was read. The
// run's title pass reads the title of every document of `inhoud` whose
// title row is missing or was read at another size, so a run with the
// option newly on fills the titles of documents it did not read again
// (unchanged ones), a changed document gets its new title, and the title of
// a document that left `inhoud` (a rebuild, a vanished file) goes. A
// document without a title row shows its address in the title's place.
#ifndef QUORVEL_COMMON_DOCUMENT_TITLES_H_
#define QUORVEL_COMMON_DOCUMENT_TITLES_H_

#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/store.h"

namespace quorvel {

inline constexpr char kTitlesTable[] = "titles";
inline constexpr char kTitleField[] = "title";

// True when the index has the `titles` table.
bool HasTitlesTable(platform::Store& store);
// Makes the `titles` table, empty, with its unique index on bestand.
platform::Status CreateTitlesTable(platform::Store& store);

struct TitlesReport {
  std::size_t read = 0;     // titles read and stored
  std::size_t skipped = 0;  // documents that could not be read (tried again next run)
};

// The run's title pass over the documents below `root`: creates the table
// when it is missing, then reads and stores the title (DocumentTitle) of
// each document of `inhoud` that needs one (see above), opened through a
// tree on `root` (only regular files below it; documents of the link check
// and of other folders are left out). Stores in batches, each in a
// transaction of its own. A document that cannot be read is left for the
// next run. Fails on the first failure of the database; what was stored
// before it stays.
platform::Status StoreDocumentTitles(platform::Store& store, const std::string& root,
                                     platform::FileSystem& files, TitlesReport* report);

// What the index keeps of one document for its row on a result page.
struct StoredDocument {
  std::string title;                 // "" when none is stored
  std::optional<std::int64_t> size;  // grootte of `inhoud`
};

// Reads the stored facts of documents one at a time; without a `titles`
// table every title is "".
class StoredDocuments final {
 public:
  explicit StoredDocuments(platform::Store& store);
  // Fails only when the database fails; a document the index does not
  // know gets an empty *facts.
  platform::Status Read(const std::string& bestand, StoredDocument* facts);

 private:
  platform::Store& store_;
  bool titles_;
};

}  // namespace quorvel

#endif  // QUORVEL_COMMON_DOCUMENT_TITLES_H_
