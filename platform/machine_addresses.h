// The addresses of the machine's own network interfaces, behind an
// interface so that a test can give any list. MachineAddresses::Default()
// asks the system (getifaddrs); it keeps no state and may be used from any
// thread.
#ifndef QUORVEL_PLATFORM_MACHINE_ADDRESSES_H_
#define QUORVEL_PLATFORM_MACHINE_ADDRESSES_H_

#include <string>
#include <vector>

#include "platform/status.h"

namespace quorvel::platform {

class MachineAddresses {
 public:
  virtual ~MachineAddresses() = default;

  // The machine's interfaces as the system reports them now.
  static MachineAddresses& Default();

  // Stores in *addresses the numeric text of every IPv4 and IPv6 address of
  // the machine's interfaces ("192.0.2.7", "2001:db8::7"; IPv6 without a
  // zone), whatever state the interface is in. On failure *addresses is empty.
  virtual Status List(std::vector<std::string>* addresses) = 0;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_MACHINE_ADDRESSES_H_
