// Test-only: an index database with chosen (word, document) pairs, made
// with the index schema of common/index_schema.h, and the options of the
// web search in a registry store. Linked only by tests and test helpers.
#ifndef QUORVEL_CGI_TESTING_INDEX_FIXTURE_H_
#define QUORVEL_CGI_TESTING_INDEX_FIXTURE_H_

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace quorvel::testing {

// One row of table `index`.
struct IndexPair {
  std::string woord;
  std::string bestand;
};

// Creates the database file `path` with the index schema, as
// quorvel::CreateIndexDatabase makes it, and stores `pairs` in table
// `index`. Fails when the file exists or the database layer fails.
platform::Status CreateIndexDatabase(const std::string& path,
                                     const std::vector<IndexPair>& pairs);

// Writes the web search's options (REG_SZ values below
// HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options) into the registry
// store in `folder`.
platform::Status WriteSearchOptions(const std::filesystem::path& folder,
                                    const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace quorvel::testing

#endif  // QUORVEL_CGI_TESTING_INDEX_FIXTURE_H_
