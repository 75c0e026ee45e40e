// Test helpers for the windows that read the index database and their logic:
// an index database with the program's schema in a test's own folder, rows
// put into it, and rows read back.
#ifndef QUORVEL_INDEXER_CORE_TESTING_WORD_LIST_DATABASE_H_
#define QUORVEL_INDEXER_CORE_TESTING_WORD_LIST_DATABASE_H_

#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Creates `path` with the four tables and their indexes, as
// CreateIndexDatabase (common/index_schema.h) makes it; fails the test
// (ADD_FAILURE) when that fails.
void CreateWordListDatabase(const std::string& path);
// Adds one index row per (word, document) pair, in order.
void AddIndexRows(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& pairs);
// Adds one verbodenwoord row per word, in order.
void AddIgnoredRows(const std::string& path, const std::vector<std::string>& words);
// The first column of every row of `table` in the order of index `index`.
std::vector<std::string> ColumnInIndexOrder(const std::string& path, const std::string& table,
                                            const std::string& index);

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_CORE_TESTING_WORD_LIST_DATABASE_H_
