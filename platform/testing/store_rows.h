// Test-only: what a store holds, as text a test can compare across stores.
#ifndef QUORVEL_PLATFORM_TESTING_STORE_ROWS_H_
#define QUORVEL_PLATFORM_TESTING_STORE_ROWS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/store.h"

namespace quorvel::testing {

// The rows of `table` in the store's storage order, each the values of
// `fields` in order as text, a Null as "<Null>". Fails when the store does.
platform::Status StoreRows(platform::Store& store, std::string_view table,
                           const std::vector<std::string>& fields,
                           std::vector<std::vector<std::string>>* rows);

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_STORE_ROWS_H_
