#include "platform/machine_addresses.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

// Every machine has its loopback interface.
TEST(MachineAddressesTest, TheSystemsListHoldsTheLoopbackAddress) {
  // The entry already there shows that List replaces the vector's contents.
  std::vector<std::string> addresses = {"left over"};
  const Status listed = MachineAddresses::Default().List(&addresses);
  ASSERT_TRUE(listed.ok()) << listed.ToString();
  EXPECT_THAT(addresses, ::testing::Contains("127.0.0.1"));
  EXPECT_THAT(addresses, ::testing::Not(::testing::Contains("left over")));
}

}  // namespace
}  // namespace quorvel::platform
