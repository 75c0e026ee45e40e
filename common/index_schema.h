// Creating the index database file: the schema of the four tables (index,
// verbodenwoord, htmlcode, inhoud) built step by step on a new store (made
// through platform/store_factory.h, whole or not at all).
// The desktop program makes the file with it at start-up when it is missing;
// the tests of the web search make their index databases with it, so both
// programs meet the one schema.
#ifndef QUORVEL_COMMON_INDEX_SCHEMA_H_
#define QUORVEL_COMMON_INDEX_SCHEMA_H_

#include <string>

#include "platform/file_system.h"
#include "platform/index/index_store.h"
#include "platform/status.h"

namespace quorvel {

// Makes the four tables with their indexes, empty, on the new `store`: the
// build step of CreateIndexDatabase, for a caller that fills them too.
platform::Status CreateIndexTables(platform::IndexStore& store);

// Creates `database_file` with the index schema, all tables empty, and
// closes it. Fails when a file of that name exists (which is left as it is)
// or the folder is missing, is no folder or may not be written (the failure
// names the folder); when a later step fails, the half-made file is
// removed again, so the next start-up can try anew. The folder is checked
// and the file put in place through `files`.
platform::Status CreateIndexDatabase(
    const std::string& database_file,
    platform::FileSystem& files = platform::FileSystem::Default());

}  // namespace quorvel

#endif  // QUORVEL_COMMON_INDEX_SCHEMA_H_
