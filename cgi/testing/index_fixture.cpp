/*
 * Builds what a search under test reads: an index database, created with its schema and then
 * filled in one transaction, and the options as string values in a registry store.
 */
#include "cgi/testing/index_fixture.h"

#include <memory>

#include "common/index_schema.h"
#include "common/schema.h"
#include "platform/registry_store.h"
#include "platform/store_factory.h"

namespace quorvel::testing {

using platform::Status;

Status CreateIndexDatabase(const std::string& path, const std::vector<IndexPair>& pairs) {
  // The schema as the desktop program makes it, so the web search is tested
  // on the tables it meets in use.
  Status status = quorvel::CreateIndexDatabase(path);
  if (!status.ok()) return status;
  std::unique_ptr<platform::IndexStore> database;
  status = platform::OpenIndexStore(path, &database);
  if (!status.ok()) return status;

  status = database->BeginTrans();
  for (const IndexPair& pair : pairs) {
    // The status also carries the result of BeginTrans, so a failed begin or insert skips the
    // remaining rows and the commit, and that first error is returned.
    if (!status.ok()) break;
    // Bound parameters store quotes or percent signs in a document name unchanged.
    status = database->Execute("INSERT INTO [index] (woord, bestand) VALUES (?, ?)",
                               {pair.woord, pair.bestand});
  }
  if (status.ok()) status = database->CommitTrans();
  if (!status.ok()) return status;
  return database->Close();
}

Status WriteSearchOptions(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  platform::RegistryStore store(folder);
  for (const auto& [name, value] : values) {
    Status status = store.Write(platform::RootKey::kCurrentUser,
                                std::string(schema::kMakerKey) + schema::kProgramName + "\\" +
                                    schema::kOptionsSection,
                                name, platform::RegistryValue::String(value));
    // The first failure ends the loop; values written before it are not taken back.
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace quorvel::testing
