#include "platform/store_factory.h"

#include <utility>

#include "platform/database.h"
#include "platform/table_names.h"

namespace quorvel::platform {

std::string IndexStoreName(std::string_view database_option) {
  return std::string(database_option) + tables::kDatabaseFile;
}

Status OpenIndexStore(const std::string& name, std::unique_ptr<IndexStore>* store,
                      OpenMode mode) {
  std::unique_ptr<Database> database;
  const Status status = Database::Open(name, &database, mode);
  *store = std::move(database);
  return status;
}

Status CreateIndexStore(const std::string& name, std::string_view locale, int options,
                        const std::function<Status(IndexStore&)>& build, FileSystem& files) {
  return Database::CreateWhole(name, locale, options, build, files);
}

}  // namespace quorvel::platform
