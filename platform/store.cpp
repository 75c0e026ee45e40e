/*
 * Passes an index definition on to the store that the table definition was appended to, and fails
 * while there is no such store.
 */
#include "platform/store.h"

#include <string>

#include "platform/failure_numbers.h"

namespace quorvel::platform {

Status TableDef::AppendIndex(const IndexDef& index) {
  if (store_ == nullptr) {
    return Status::Failure(kNotSupported, "create index " + index.name + " on table " + name_ +
                                              ": the table definition was not appended");
  }
  return store_->AppendIndexToTable(name_, index);
}

}  // namespace quorvel::platform
