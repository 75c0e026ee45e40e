#include "indexer/core/index_database.h"

#include <utility>

namespace quorvel {

using platform::Database;
using platform::Status;

bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<Database>* database) {
  std::unique_ptr<Database> opened;
  const Status status = Database::Open(database_file, &opened);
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
