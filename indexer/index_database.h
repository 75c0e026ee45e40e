// Creating and opening the index database file: the schema of the four
// tables (index, verbodenwoord, htmlcode, inhoud) built step by step on the
// database layer, and the opening check that start-up uses to decide whether
// the file must be made first.
#ifndef QUORVEL_INDEXER_INDEX_DATABASE_H_
#define QUORVEL_INDEXER_INDEX_DATABASE_H_

#include <memory>
#include <string>

#include "indexer/dialogs.h"
#include "platform/database.h"
#include "platform/status.h"

namespace quorvel {

// Opens `database_file` shared for reading and writing. On success returns
// true and, when `database` is not null, hands the open database to
// *database. On failure shows one OK message through `dialogs` reading the
// failure number, ": " and its description, and returns false; *database is
// then left empty. Never creates the file.
bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<platform::Database>* database);
// The same, with the program's dialogs (AppDialogs()).
bool OpenExistingDatabase(const std::string& database_file,
                          std::unique_ptr<platform::Database>* database);

// Creates `database_file` with the index schema, all tables empty, and
// closes it. Fails when a file of that name exists (which is left as it is)
// or the folder is missing; when a later step fails, the half-made file is
// removed again, so the next start-up can try anew.
platform::Status CreateIndexDatabase(const std::string& database_file);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_INDEX_DATABASE_H_
