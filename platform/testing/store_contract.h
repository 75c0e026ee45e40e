// The contract suite of a store of the index: tests that reach the store
// only through platform/store_factory.h and the IndexStore interface, so
// that every engine runs the same ones. An engine takes part with a
// StoreMaker and one line:
//   INSTANTIATE_TEST_SUITE_P(Engine, StoreContractTest,
//                            ::testing::Values(EngineMaker()), StoreMakerName);
#ifndef QUORVEL_PLATFORM_TESTING_STORE_CONTRACT_H_
#define QUORVEL_PLATFORM_TESTING_STORE_CONTRACT_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/store_factory.h"

namespace quorvel::testing {

// Where one test makes its stores; removes them all when destroyed.
class StoreSite {
 public:
  virtual ~StoreSite() = default;
  // A name under which there is no store yet, new on every call.
  virtual std::string NewName() = 0;
  // A name under which no store can be created (a place that is missing).
  virtual std::string UnreachableName() = 0;
  // Puts under `name` something that is not an index store.
  virtual void PutForeign(const std::string& name) = 0;
};

struct StoreMaker {
  std::string engine;  // names the instantiation: letters and digits only
  std::function<std::unique_ptr<StoreSite>()> make_site;
};

inline void PrintTo(const StoreMaker& maker, std::ostream* out) { *out << maker.engine; }
inline std::string StoreMakerName(const ::testing::TestParamInfo<StoreMaker>& info) {
  return info.param.engine;
}

// Each test gets a site and `store_`, a new store named `name_` with the
// index tables (made as the indexer makes them), open shared.
class StoreContractTest : public ::testing::TestWithParam<StoreMaker> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens `name_` once more, as another program would.
  std::unique_ptr<platform::IndexStore> OpenAgain(
      platform::OpenMode mode = platform::OpenMode::kShared);

  std::unique_ptr<StoreSite> site_;
  std::string name_;
  std::unique_ptr<platform::IndexStore> store_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_STORE_CONTRACT_H_
