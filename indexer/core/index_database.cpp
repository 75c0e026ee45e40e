#include "indexer/core/index_database.h"

#include <utility>

#include "platform/store_factory.h"

namespace quorvel {

using platform::IndexStore;
using platform::Status;

bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<IndexStore>* database) {
  std::unique_ptr<IndexStore> opened;
  const Status status = platform::OpenIndexStore(database_file, &opened);
  if (!status.ok()) {
    dialogs.Message(std::to_string(status.number()) + ": " + status.description(), {},
                    Dialogs::Buttons::kOk);
    if (database != nullptr) database->reset();
    return false;
  }
  if (database != nullptr) *database = std::move(opened);
  return true;
}

}  // namespace quorvel
