// Opening and creating the store of the index: the one place that knows
// which engine keeps a store. A store is known by its name, which the
// programs make from their `database` option with IndexStoreName; every
// other unit of the programs holds an IndexStore and names no engine.
//
// A name is the path of an SQLite file (platform/database.h) or the
// connection address of a PostgreSQL server (platform/pg/server_store.h,
// told apart by pg::IsServerAddress). A further engine is one class
// implementing IndexStore and a line in each function below that hands it
// the names it keeps.
#ifndef QUORVEL_PLATFORM_STORE_FACTORY_H_
#define QUORVEL_PLATFORM_STORE_FACTORY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/index/index_store.h"
#include "platform/status.h"
#include "platform/store.h"

namespace quorvel::platform {

// The name of the store that the `database` option names. A folder (the
// option as written, its trailing "/" included) names the index file in it
// (platform/table_names.h: kDatabaseFile): the option followed by that
// name. A server's address names that server's store, as it stands.
std::string IndexStoreName(std::string_view database_option);

// Opens the existing store `name` in `mode` (platform/store.h: OpenMode).
// Fails with kCouldNotFindFile when there is none and kNotAnIndexDatabase
// when it does not hold the index tables, with the name in the
// description, and never changes a store it refuses; *store is then left
// empty. Never creates a store.
Status OpenIndexStore(const std::string& name, std::unique_ptr<IndexStore>* store,
                      OpenMode mode = OpenMode::kShared);

// Creates the store `name`, lets `build` make its tables on it, and closes
// it: whole or not at all. Others (and a later Open) meet the store only
// once build succeeded; a build that fails, or a program killed half-way,
// leaves no store under the name, so the next creation can try anew.
// `locale` and `options` are DAO's arguments of creating a database; a
// store records what it can of them. Fails with kDatabaseExists when there
// is a store of that name (left as it is), and when the place the store
// is made in is missing or may not be written (the description names it).
// A store kept in files checks its place and puts its file in place
// through `files`.
Status CreateIndexStore(const std::string& name, std::string_view locale, int options,
                        const std::function<Status(IndexStore&)>& build,
                        FileSystem& files = FileSystem::Default());

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_STORE_FACTORY_H_
