#include "indexer/core/index_database.h"

#include <utility>

#include "platform/failure_numbers.h"
#include "platform/pg/server_address.h"
#include "platform/store_factory.h"

namespace quorvel {

using platform::IndexStore;
using platform::Status;

bool MakesStoreAfter(const std::string& database_file, const Status& failure) {
  if (!platform::pg::IsServerAddress(database_file)) return true;
  return failure.number() == platform::kCouldNotFindFile;
}

bool OpenExistingDatabase(const std::string& database_file, Dialogs& dialogs,
                          std::unique_ptr<IndexStore>* database, Status* failure) {
  std::unique_ptr<IndexStore> opened;
  const Status status = platform::OpenIndexStore(database_file, &opened);
  if (failure != nullptr) *failure = status;
  if (!status.ok()) {
    if (MakesStoreAfter(database_file, status)) {
      dialogs.Message(std::to_string(status.number()) + ": " + status.description(), {},
                      Dialogs::Buttons::kOk);
    }
    if (database != nullptr) database->reset();
    return false;
  }
  if (database != nullptr) *database = std::move(opened);
  return true;
}

}  // namespace quorvel
