// The host part of a link, as the link check takes it apart: the name or
// address before the port, the port, and whether the name is written as a
// dotted numeric address.
//
// The rules are the check's own, not those of any URL grammar: callers rely
// on the exact answers, odd inputs included (see IsDotAddress).
#ifndef QUORVEL_INDEXER_CORE_HOST_ADDRESS_H_
#define QUORVEL_INDEXER_CORE_HOST_ADDRESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quorvel {

// The characters of `host` before its first ":"; `host` itself when it has none.
std::string StripPort(std::string_view host);

// Stores in *port the port of `host`: 80 when `host` holds no ":", else the
// text after the first ":" read as a whole decimal number. That text must be
// an optional sign and one or more decimal digits, nothing else (no blanks);
// leading zeros are allowed. Fails with kTypeMismatch for any other text
// (also "") and with kOverflow outside the TCP port range 0..65535; *port
// is then unchanged. Port 0 converts: whether it can be connected to is the
// socket's question. (A 16-bit signed conversion would turn away every port
// from 32768 up, where most servers' ports lie.)
platform::Status HostPort(std::string_view host, std::uint16_t* port);

// True when `name`, blanks around it removed, is four or more parts split at
// ".", where each of the first three parts, and the whole remainder after the
// third ".", is a number from 0 to 255 written exactly as its shortest
// decimal form (a fraction allowed). So "01", "+1", "1e2", "1.0" and " 1"
// fail as parts, and "1.2.3.4.5" passes (its remainder "4.5" is a number).
bool IsDotAddress(std::string_view name);

// True when `address`, a numeric IPv4 address ("10.0.0.1") or IPv6 address
// ("fe80::1", "::ffff:127.0.0.1"), lies in a range that reaches the machine
// itself, a private or provider network, or no single host on the Internet:
// unspecified (0.0.0.0/8, ::), loopback (127.0.0.0/8, ::1), link-local
// (169.254.0.0/16, fe80::/10), private (10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16, unique local fc00::/7, site-local fec0::/10), shared
// address space (100.64.0.0/10, where cloud machines also keep a metadata
// service), protocol assignments (192.0.0.0/24), benchmarking
// (198.18.0.0/15), multicast (224.0.0.0/4), reserved and broadcast
// (240.0.0.0/4, 255.255.255.255 with it). An IPv6 address that carries an
// IPv4 address is judged by that IPv4 address: IPv4-mapped (::ffff:0:0/96),
// IPv4-translated (::ffff:0:0:0/96), IPv4-compatible (::/96), NAT64
// (64:ff9b::/96) and 6to4 (2002::/16, the IPv4 address in bits 16 to 47).
// A text that is not a numeric address is not internal: a host name must be
// resolved first.
bool IsInternalAddress(std::string_view address);

// True when `address` (numeric, as for IsInternalAddress) is one of `own`,
// the machine's own addresses (platform::MachineAddresses): the same bytes,
// or an IPv6 form that carries one of them as its IPv4 address (the forms
// IsInternalAddress names). Texts in `own` that are not numeric addresses
// are passed over.
bool IsOwnAddress(std::string_view address, const std::vector<std::string>& own);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_HOST_ADDRESS_H_
