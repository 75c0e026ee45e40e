// Opening the index database file: the check that start-up uses to decide
// whether the file must be made first, with its failure shown through the
// dialogs. Making the file (CreateIndexDatabase) is Qt-free and lives in
// common/index_schema.h, which this header brings along for its callers.
#ifndef QUORVEL_INDEXER_CORE_INDEX_DATABASE_H_
#define QUORVEL_INDEXER_CORE_INDEX_DATABASE_H_

#include <memory>
#include <string>

#include "common/index_schema.h"
#include "indexer/core/dialogs.h"
#include "platform/index/index_store.h"

namespace quorvel {

// Opens `database_file` shared for reading and writing. On success returns
// true and, when `database` is not null, hands the open database to
// *database. On failure returns false, leaves *database empty, stores the
// failure in *failure (when not null) and, when start-up makes the store
// after it (MakesStoreAfter), shows one OK message through `dialogs`
// reading the failure number, ": " and its description; any other failure
// is the caller's to report. Never creates the file.
bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<platform::IndexStore>* database,
                          platform::Status* failure = nullptr);

// True when start-up makes the store `database_file` after opening it
// failed with `failure`: always for the index file (missing, damaged or
// foreign alike; making it then fails for a file in the way). For a
// database server's store only when its database holds no index
// (kCouldNotFindFile): a server that does not answer, a database or role
// that is wrong, or a database of other tables is no store to make.
bool MakesStoreAfter(const std::string& database_file, const platform::Status& failure);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_DATABASE_H_
