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
// *database. On failure shows one OK message through `dialogs` reading the
// failure number, ": " and its description, and returns false; *database is
// then left empty. Never creates the file.
bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<platform::IndexStore>* database);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_INDEX_DATABASE_H_
