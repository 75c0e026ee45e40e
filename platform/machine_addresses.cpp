/*
 * Walks the list getifaddrs allocates, turns its IPv4 and IPv6 entries into numeric text and frees
 * it at the end; the one shared object has no fields, so calls share nothing but the output they
 * are given.
 */
#include "platform/machine_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace quorvel::platform {
namespace {

class SystemMachineAddresses final : public MachineAddresses {
 public:
  Status List(std::vector<std::string>* addresses) override {
    addresses->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return ErrnoStatus("getifaddrs", errno);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      // An interface can be listed without an address, so this test must come before sa_family is
      // read.
      if (entry->ifa_addr == nullptr) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const void* bytes = nullptr;
      if (entry->ifa_addr->sa_family == AF_INET) {
        bytes = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
      } else if (entry->ifa_addr->sa_family == AF_INET6) {
        // Only the address bytes go to inet_ntop, not the scope id beside them, so the text has no
        // zone.
        bytes = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(entry->ifa_addr->sa_family, bytes, text, sizeof text) != nullptr) {
        addresses->emplace_back(text);
      }
    }
    ::freeifaddrs(list);
    return Status();
  }
};

}  // namespace

MachineAddresses& MachineAddresses::Default() {
  static SystemMachineAddresses addresses;
  return addresses;
}

}  // namespace quorvel::platform
