// Test-only helpers: index files as an earlier version made them (table
// `index` holding its rows itself), written with SQLite directly, and SQL
// run as an outside tool runs it.
#ifndef QUORVEL_PLATFORM_TESTING_OLDER_INDEX_H_
#define QUORVEL_PLATFORM_TESTING_OLDER_INDEX_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace quorvel::testing {

// (woord, bestand); a value of "\x01null" stands for Null.
using OlderPairs = std::vector<std::pair<std::string, std::string>>;
inline constexpr char kNullValue[] = "\x01null";

// Creates `path` in the earlier layout with `pairs` in table `index`, in
// order, and (`vocabulary`) the vocabulary table with its triggers that a
// later one of those versions kept.
platform::Status CreateOlderIndexFile(const std::string& path, const OlderPairs& pairs,
                                      bool vocabulary);

// Creates `path` as a later version made it, whose pairs of numbers kept
// each pair's document beside it (with its indexes by word and by document),
// holding `pairs` in order.
platform::Status CreateOlderNumbersFile(const std::string& path, const OlderPairs& pairs);

// Runs `sql` on `path` through SQLite alone (as the sqlite3 shell would),
// and stores the rows it returns in *rows, each row's fields joined by '|'
// (Null as "NULL").
platform::Status OutsideSql(const std::string& path, const std::string& sql,
                            std::vector<std::string>* rows = nullptr);

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_OLDER_INDEX_H_
