#include "indexer/core/host_address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::HasSubstr;

TEST(StripPortTest, KeepsWhatStandsBeforeTheFirstColon) {
  struct Case {
    const char* host;
    const char* expected;
  };
  constexpr Case kCases[] = {
      {"host", "host"},
      {"host:8080", "host"},
      {"127.0.0.1:81", "127.0.0.1"},
      // Only the first colon counts.
      {"a:b:c", "a"},
      {":80", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StripPort(c.host), c.expected) << "host \"" << c.host << '"';
  }
}

TEST(HostPortTest, ReadsTheTextAfterTheFirstColonAsATcpPort) {
  struct Case {
    const char* host;
    std::optional<std::uint16_t> port;  // nullopt: cannot be converted
    long number;                       // failure number when nullopt
  };
  constexpr Case kCases[] = {
      // No colon: the HTTP port.
      {"host", 80, 0},
      {"", 80, 0},
      {"host:8080", 8080, 0},
      {"host:0080", 80, 0},
      {"host:32767", 32767, 0},
      // Ports above the 16-bit signed range are ports like any other.
      {"host:32768", 32768, 0},
      {"host:65535", 65535, 0},
      // Zero converts; connecting to it is the socket's concern.
      {"host:0", 0, 0},
      {"host:-0", 0, 0},
      {"host:+81", 81, 0},
      // Outside the TCP port range.
      {"host:65536", std::nullopt, platform::kOverflow},
      {"host:99999", std::nullopt, platform::kOverflow},
      {"host:-1", std::nullopt, platform::kOverflow},
      {"host:-32769", std::nullopt, platform::kOverflow},
      {"host:123456789012345678901234567890", std::nullopt, platform::kOverflow},
      // Not a whole decimal number, the empty text included.
      {"host:", std::nullopt, platform::kTypeMismatch},
      {"host:x", std::nullopt, platform::kTypeMismatch},
      {"host:-", std::nullopt, platform::kTypeMismatch},
      {"host:80x", std::nullopt, platform::kTypeMismatch},
      {"host: 80", std::nullopt, platform::kTypeMismatch},
      {"host:80.5", std::nullopt, platform::kTypeMismatch},
      {"host:0x50", std::nullopt, platform::kTypeMismatch},
      {"host:80:81", std::nullopt, platform::kTypeMismatch},
      {"host:99999x", std::nullopt, platform::kTypeMismatch},
  };
  for (const Case& c : kCases) {
    std::uint16_t port = 4711;
    const platform::Status status = HostPort(c.host, &port);
    if (c.port) {
      EXPECT_TRUE(status.ok()) << "host \"" << c.host << "\": " << status.ToString();
      EXPECT_EQ(port, *c.port) << "host \"" << c.host << '"';
    } else {
      EXPECT_EQ(status.number(), c.number) << "host \"" << c.host << '"';
      EXPECT_THAT(status.description(), HasSubstr(c.host)) << "host \"" << c.host << '"';
      EXPECT_EQ(port, 4711) << "host \"" << c.host << "\": port changed on failure";
    }
  }
}

TEST(IsInternalAddressTest, KnowsTheRangesThatStayInsideTheMachineOrItsNetwork) {
  constexpr struct {
    const char* address;
    bool internal;
  } kCases[] = {
      // Unspecified and "this network".
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"::", true},
      // Loopback.
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"::1", true},
      // Link-local, where cloud machines keep their metadata service.
      {"169.254.169.254", true},
      {"169.254.0.1", true},
      {"fe80::1", true},
      {"FE80::abcd:1", true},
      {"febf::1", true},
      // Private networks.
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.168.1.1", true},
      {"fc00::1", true},
      {"fd12:3456:789a::1", true},
      {"fec0::1", true},
      // IPv4 inside IPv6 is judged as IPv4.
      {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},
      // Shared address space, including a cloud metadata address.
      {"100.64.0.0", true},
      {"100.100.100.200", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.0", false},
      // Protocol assignments, benchmarking.
      {"192.0.0.1", true},
      {"192.0.0.255", true},
      {"192.0.1.0", false},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"198.17.255.255", false},
      {"198.20.0.0", false},
      // Multicast, reserved and broadcast.
      {"224.0.0.1", true},
      {"239.255.255.250", true},
      {"240.0.0.1", true},
      {"255.255.255.255", true},
      {"223.255.255.255", false},
      // IPv6 forms that carry an IPv4 address: mapped, translated, NAT64, 6to4.
      {"::ffff:100.100.100.200", true},
      {"::ffff:0:127.0.0.1", true},
      {"::ffff:0:10.0.0.1", true},
      {"::ffff:0:7f00:1", true},
      {"64:ff9b::127.0.0.1", true},
      {"64:ff9b::a9fe:a9fe", true},
      {"64:ff9b::192.168.0.1", true},
      {"64:ff9b::8.8.8.8", false},
      {"2002:7f00:1::", true},
      {"2002:a00:1:5::1", true},
      {"2002:c0a8:101::42", true},
      {"2002:808:808::1", false},
      // A zone names the interface, not another address.
      {"fe80::1%eth0", true},
      {"::1%lo", true},
      // The edges of the ranges, and public addresses.
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.167.255.255", false},
      {"192.169.0.0", false},
      {"169.253.255.255", false},
      {"11.0.0.1", false},
      {"126.255.255.255", false},
      {"128.0.0.1", false},
      {"1.1.1.1", false},
      {"2001:db8::1", false},
      {"2606:4700::1111", false},
      {"fe7f::1", false},
      {"fbff::1", false},
      {"::ffff:0:8.8.8.8", false},
      // Not numeric addresses: names are resolved first.
      {"localhost", false},
      {"127.1", false},
      {"2130706433", false},
      {"", false},
      {"[::1]", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsInternalAddress(c.address), c.internal) << c.address;
  }
}

TEST(IsOwnAddressTest, KnowsTheMachinesAddressesInEveryForm) {
  const std::vector<std::string> own = {"203.0.113.7", "2001:db8::7", "fe80::1%eth0", "not an address"};
  constexpr struct {
    const char* address;
    bool own;
  } kCases[] = {
      {"203.0.113.7", true},
      {"::ffff:203.0.113.7", true},
      {"::ffff:cb00:7107", true},
      {"::ffff:0:203.0.113.7", true},
      {"64:ff9b::203.0.113.7", true},
      {"2002:cb00:7107::1", true},
      {"2001:db8::7", true},
      {"2001:DB8:0:0::7", true},
      {"fe80::1", true},
      {"203.0.113.8", false},
      {"2001:db8::8", false},
      // An IPv6 address of the machine is not an IPv4 address in disguise.
      {"0.0.0.7", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsOwnAddress(c.address, own), c.own) << c.address;
  }
  EXPECT_FALSE(IsOwnAddress("203.0.113.7", {}));
}

TEST(IsDotAddressTest, FollowsTheDottedAddressRules) {
  struct Case {
    const char* name;
    bool expected;
  };
  constexpr Case kCases[] = {
      {"1.2.3.4", true},
      {"127.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      // Blanks around the whole name are removed; blanks inside are not.
      {" 1.2.3.4 ", true},
      {"1. 2.3.4", false},
      {"1.2.3.4 x", false},
      // Each part is compared with its shortest decimal form.
      {"01.2.3.4", false},
      {"1.2.3.04", false},
      {"+1.2.3.4", false},
      {"-0.2.3.4", false},
      {"1e2.2.3.4", false},
      {"1.2.3.1e2", false},
      {"1.0.3.4", true},
      {"0x1.2.3.4", false},
      // Range 0..255.
      {"256.1.1.1", false},
      {"1.1.1.256", false},
      {"-1.1.1.1", false},
      // The remainder after the third dot is read as one number: a fraction passes.
      {"1.2.3.4.5", true},
      {"1.2.3.4.50", false},
      {"1.2.3.4.0", false},
      {"1.2.3.4.5.6", false},
      {"1.2.3.254.5", true},
      {"1.2.3.255.5", false},
      {"1.2.3.255.9", false},
      // Missing or empty parts.
      {"1.2.3", false},
      {"1.2.3.", false},
      {".1.2.3", false},
      {"1..2.3", false},
      {"", false},
      {"   ", false},
      // Host names.
      {"localhost", false},
      {"www.example.com", false},
      {"1.2.3.a", false},
      {"inf.1.2.3", false},
      {"nan.1.2.3", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsDotAddress(c.name), c.expected) << "name \"" << c.name << '"';
  }
}

}  // namespace
}  // namespace quorvel
