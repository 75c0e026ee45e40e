/*
 * Chooses the engine from the name alone: a server address leads to pg::ServerStore, anything else
 * to a database file. IndexStoreName turns the option into the name that opening and creating
 * take, and callers then work through IndexStore without knowing the engine.
 */
#include "platform/store_factory.h"

#include <utility>

#include "platform/database.h"
#include "platform/failure_numbers.h"
#include "platform/pg/server_address.h"
#include "platform/pg/server_store.h"
#include "platform/table_names.h"

namespace quorvel::platform {

std::string IndexStoreName(std::string_view database_option) {
  if (pg::IsServerAddress(database_option)) return std::string(database_option);
  // No separator is added, so a folder must come with its closing slash.
  return std::string(database_option) + tables::kDatabaseFile;
}

Status OpenIndexStore(const std::string& name, std::unique_ptr<IndexStore>* store,
                      OpenMode mode) {
  if (pg::IsServerAddress(name)) {
    std::unique_ptr<pg::ServerStore> server;
    const Status status = pg::ServerStore::Open(name, &server, mode);
    *store = std::move(server);
    return status;
  }
  std::unique_ptr<Database> database;
  const Status status = Database::Open(name, &database, mode);
  *store = std::move(database);
  return status;
}

// The locale, options and files matter to the file engine alone; the server branch does not use
// them.
Status CreateIndexStore(const std::string& name, std::string_view locale, int options,
                        const std::function<Status(IndexStore&)>& build, FileSystem& files) {
  if (pg::IsServerAddress(name)) {
    // The tables are made in one transaction of the server: others meet
    // them whole or not at all.
    std::unique_ptr<pg::ServerStore> server;
    Status status = pg::ServerStore::Create(name, &server);
    if (status.ok()) status = server->BeginTrans();
    if (status.ok()) status = build(*server);
    if (status.ok()) status = server->CommitTrans();
    // Closed before the name is tried again below; a failed close is returned only if the rest
    // succeeded.
    const Status closed = server != nullptr ? server->Close() : Status();
    if (!status.ok() && status.number() != kDatabaseExists && server != nullptr) {
      // Another creator made the store between the check and the build.
      std::unique_ptr<IndexStore> made;
      // This creation failed, so a store that opens under the name is someone else's.
      if (OpenIndexStore(name, &made).ok()) {
        return Status::Failure(kDatabaseExists, "create the index in " + name +
                                                    ": another program made it meanwhile");
      }
    }
    return status.ok() ? closed : status;
  }
  return Database::CreateWhole(name, locale, options, build, files);
}

}  // namespace quorvel::platform
