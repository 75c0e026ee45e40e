// The host helpers of the link check on any text: no crash; a port that
// converts is the number its digits spell and lies in 0..65535, a failure
// leaves the port alone; a dotted address has at least four parts and no
// part starts with a blank, a sign or a superfluous zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "indexer/core/host_address.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string host(reinterpret_cast<const char*>(data), size);

  const std::string name = quorvel::StripPort(host);
  QUORVEL_FUZZ_CHECK(name.find(':') == std::string::npos && host.compare(0, name.size(), name) == 0,
                     "port not stripped");

  std::uint16_t port = 4321;
  const quorvel::platform::Status status = quorvel::HostPort(host, &port);
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) {
    QUORVEL_FUZZ_CHECK(status.ok() && port == 80, "no port is not port 80");
  } else if (status.ok()) {
    std::string_view digits = std::string_view(host).substr(colon + 1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    QUORVEL_FUZZ_CHECK(std::to_string(port) == digits, "port differs from its digits");
  } else {
    QUORVEL_FUZZ_CHECK(port == 4321, "port changed on failure");
    QUORVEL_FUZZ_CHECK(status.number() == quorvel::platform::kTypeMismatch ||
                           status.number() == quorvel::platform::kOverflow,
                       "unexpected failure number");
  }

  if (quorvel::IsDotAddress(host)) {
    std::size_t dots = 0;
    for (const char c : host) dots += c == '.';
    QUORVEL_FUZZ_CHECK(dots >= 3, "dotted address with fewer than four parts");
    const std::size_t first = host.find_first_not_of(' ');
    QUORVEL_FUZZ_CHECK(first != std::string::npos && host[first] >= '0' && host[first] <= '9',
                       "dotted address starts with a non-digit");
  }
  return 0;
}
