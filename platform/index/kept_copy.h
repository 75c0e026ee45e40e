// A copy kept in a table of its own beside what it copies (the word copy,
// the copy of the names), which triggers empty whenever that changes, so
// that every writer, an outside tool as well, leaves no stale copy behind.
#ifndef QUORVEL_PLATFORM_INDEX_KEPT_COPY_H_
#define QUORVEL_PLATFORM_INDEX_KEPT_COPY_H_

#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

struct KeptCopyLayout {
  const char* table;                           // the copy's table
  const char* ddl;                             // creates it if it is not there
  std::span<const char* const> triggers;       // create the triggers if they are not there
  std::span<const char* const> trigger_names;  // the names those statements give
};

// True when the file has the copy's table and every trigger that keeps it.
bool HasKeptCopyLayout(engine::Connection& connection, const KeptCopyLayout& layout);

// What CreateKeptCopyLayout does with the rows a table holds already.
enum class KeptRows {
  kEmptied,        // always gone: the copy is made anew
  kKeptWhenWhole,  // kept when the table and every trigger were there
};

// Creates the table and the triggers that are missing.
Status CreateKeptCopyLayout(engine::Connection& connection, const KeptCopyLayout& layout,
                            std::string_view operation, KeptRows rows);

// Stores `packed` as the copy: the table's one row (one = 1, copy).
Status StoreKeptCopy(engine::Connection& connection, const KeptCopyLayout& layout,
                     std::string_view operation, const std::string& packed);

// Empties the table, when there is one, and drops the triggers.
Status DropKeptCopy(engine::Connection& connection, const KeptCopyLayout& layout,
                    std::string_view operation);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_KEPT_COPY_H_
