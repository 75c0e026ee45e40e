// Copying an index from one store to another (a file to a server and
// back): every row of every table the index holds, into a store that does
// not exist yet, whole or not at all.
//
// What is copied: the rows of table `index` in the source's storage order
// (each document's pairs in the order they were added, woordID with them,
// rows without a word or a document too), `inhoud`, `verbodenwoord`,
// `htmlcode`, the documents' recorded times, the letters rule the index was
// made by, and the `titles` table when the source has one. What a store
// derives from these (the word counts, the word copy, the copy of the
// names) is made again by the target, not copied.
#ifndef QUORVEL_COMMON_INDEX_COPY_H_
#define QUORVEL_COMMON_INDEX_COPY_H_

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

// The rows the copy wrote, per table.
struct IndexCopyReport {
  std::int64_t index_rows = 0;
  std::int64_t inhoud_rows = 0;
  std::int64_t verbodenwoord_rows = 0;
  std::int64_t htmlcode_rows = 0;
  std::int64_t titles_rows = 0;  // 0 also when the source has no titles
  std::int64_t document_times = 0;
};

// The store name (platform/store_factory.h) that a command-line argument
// names: a server's connection address as it stands, a folder's index file
// (with or without the folder's closing "/"), or the index file itself
// when the argument ends in its name.
std::string CopyStoreName(const std::string& argument);

// Copies the index `from` into the new store `to` (both store names).
// Reads `from` only: a server's index as one snapshot; a file's table by
// table and `index` a part at a time, each part as one commit left it, so
// a run that writes the file meanwhile may leave a copy that mixes its
// commits (copy a file while no run writes it). A read of a file that a
// writer changed under it (Store::ConfirmRead) fails with
// kChangedWhileRead, and nothing is made. Refuses, before it connects to anything, an address that holds a
// password (kPasswordInAddress; the description never repeats the
// address). Fails with kCouldNotFindFile when `from` holds no index, and
// with kDatabaseExists when `to` exists (a file) or holds an index table
// already (a server's database), which is then left as it was. Any
// failure leaves no store under `to`: a file is made under another name
// and put in place whole, a server's tables are made in one transaction.
// A target that cannot keep what the source holds (a server store and an
// index of the letters rule "unicode") fails with kNotSupported. *report
// gets the rows written; it is only meaningful on success.
platform::Status CopyIndex(const std::string& from, const std::string& to, IndexCopyReport* report,
                           platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_COMMON_INDEX_COPY_H_
