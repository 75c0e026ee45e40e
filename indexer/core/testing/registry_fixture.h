// The fixture of the registry access tests: a fresh registry folder per test,
// named by QUORVEL_REGISTRY while the test runs, and values put into it or
// read from it directly through the store.
#ifndef QUORVEL_INDEXER_CORE_TESTING_REGISTRY_FIXTURE_H_
#define QUORVEL_INDEXER_CORE_TESTING_REGISTRY_FIXTURE_H_

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/status.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::testing {

class RegistryFixture : public ::testing::Test {
 protected:
  // The program's key as the main window sets it, its options and the
  // browser's registration.
  static constexpr char kKeyName[] = "Software\\TORVAK\\Quorvel\\";
  static constexpr char kOptionsKey[] = "Software\\TORVAK\\Quorvel\\options";
  static constexpr char kBrowserKey[] = "http\\shell\\open\\command";

  explicit RegistryFixture(std::string_view folder_prefix)
      : temp_(folder_prefix), env_("QUORVEL_REGISTRY", temp_.path().string()) {}

  void Put(platform::RootKey root, std::string_view key, std::string_view name,
           const platform::RegistryValue& value) {
    const platform::Status status = platform::RegistryStore(temp_.path()).Write(root, key, name, value);
    ASSERT_TRUE(status.ok()) << status.ToString();
  }

  std::optional<platform::RegistryValue> Get(platform::RootKey root, std::string_view key,
                                             std::string_view name) {
    std::optional<platform::RegistryValue> value;
    EXPECT_TRUE(platform::RegistryStore(temp_.path()).Read(root, key, name, &value).ok());
    return value;
  }

  TempFolder temp_;
  ScopedEnv env_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_CORE_TESTING_REGISTRY_FIXTURE_H_
