/*
 * Prepares each contract test: the parameter's maker builds a site, and a store is created under a
 * fresh name and then opened through OpenAgain.
 */
#include "platform/testing/store_contract.h"

#include "platform/testing/database_fixture.h"

namespace quorvel::testing {

void StoreContractTest::SetUp() {
  site_ = GetParam().make_site();
  name_ = site_->NewName();
  const platform::Status created = platform::CreateIndexStore(
      name_, platform::kLocale, 32, [](platform::IndexStore& store) {
        return platform::MakeIndexSchema(store);
      });
  ASSERT_TRUE(created.ok()) << created.ToString();
  store_ = OpenAgain();
  // OpenAgain only records a failure and carries on, so this stops a test that has no store.
  ASSERT_NE(store_, nullptr);
}

// Lets go of the store before the site that removes it.
void StoreContractTest::TearDown() {
  store_.reset();
  site_.reset();
}

std::unique_ptr<platform::IndexStore> StoreContractTest::OpenAgain(platform::OpenMode mode) {
  std::unique_ptr<platform::IndexStore> store;
  const platform::Status opened = platform::OpenIndexStore(name_, &store, mode);
  EXPECT_TRUE(opened.ok()) << opened.ToString();
  return store;
}

}  // namespace quorvel::testing
