#include "indexer/core/host_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "platform/ascii_text.h"

namespace quorvel {
namespace {

// One part of a dotted address: its value read as a decimal number and
// written back in the shortest fixed-point form must give the part again,
// and the value must lie in 0..255.
bool IsAddressPart(std::string_view part) {
  if (part.empty()) return false;
  // from_chars reads neither "+" nor blanks, but it does read "-0", which
  // would print back as "-0"; a sign is never a valid part.
  if (part.front() == '-') return false;
  double value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return false;
  if (!(value >= 0 && value <= 255)) return false;
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return false;
  return std::string_view(buffer, written.ptr - buffer) == part;
}

bool IsInternalIpv4(const std::uint8_t* a) {
  return a[0] == 0 ||                                // 0.0.0.0/8 "this network"
         a[0] == 127 ||                              // loopback
         a[0] == 10 ||                               // private
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||     // private 172.16.0.0/12
         (a[0] == 192 && a[1] == 168) ||             // private
         (a[0] == 169 && a[1] == 254) ||             // link-local
         (a[0] == 100 && (a[1] & 0xc0) == 64) ||     // shared address space 100.64.0.0/10
         (a[0] == 192 && a[1] == 0 && a[2] == 0) ||  // protocol assignments 192.0.0.0/24
         (a[0] == 198 && (a[1] & 0xfe) == 18) ||     // benchmarking 198.18.0.0/15
         a[0] >= 224;                                // multicast, reserved, broadcast
}

// An address as 16 bytes (IPv4 as its IPv4-mapped form), and the IPv4
// address it carries, if any.
struct ParsedAddress {
  std::array<std::uint8_t, 16> bytes{};
  std::optional<std::array<std::uint8_t, 4>> ipv4;
  bool written_as_ipv4 = false;  // a dotted IPv4 address, not an IPv6 form
};

std::optional<ParsedAddress> ParseAddress(std::string_view address) {
  // A zone ("fe80::1%eth0", as a resolver may give it) names the interface,
  // not another address.
  const std::string text(address.substr(0, address.find('%')));
  ParsedAddress parsed;
  std::array<std::uint8_t, 4> v4;
  if (::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
    parsed.bytes[10] = parsed.bytes[11] = 0xff;
    std::copy(v4.begin(), v4.end(), parsed.bytes.begin() + 12);
    parsed.ipv4 = v4;
    parsed.written_as_ipv4 = true;
    return parsed;
  }
  if (::inet_pton(AF_INET6, text.c_str(), parsed.bytes.data()) != 1) return std::nullopt;
  const std::uint8_t* b = parsed.bytes.data();
  const auto zeros = [b](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  const auto last_four = [&] {
    std::array<std::uint8_t, 4> carried;
    std::copy(b + 12, b + 16, carried.begin());
    return carried;
  };
  if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) {
    parsed.ipv4 = last_four();  // mapped ::ffff:a.b.c.d
  } else if (zeros(0, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0) {
    parsed.ipv4 = last_four();  // translated ::ffff:0:a.b.c.d
  } else if (zeros(0, 12)) {
    // ::, ::1 and the compatible form ::a.b.c.d; :: and ::1 fall in 0.0.0.0/8.
    parsed.ipv4 = last_four();
  } else if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12)) {
    parsed.ipv4 = last_four();  // NAT64 64:ff9b::a.b.c.d
  } else if (b[0] == 0x20 && b[1] == 0x02) {
    parsed.ipv4 = std::array<std::uint8_t, 4>{b[2], b[3], b[4], b[5]};  // 6to4 2002:aabb:ccdd::
  }
  return parsed;
}

}  // namespace

std::string StripPort(std::string_view host) {
  return std::string(host.substr(0, host.find(':')));
}

platform::Status HostPort(std::string_view host, std::uint16_t* port) {
  const size_t colon = host.find(':');
  if (colon == std::string_view::npos) {
    *port = 80;
    return platform::Status();
  }
  const std::string_view text = host.substr(colon + 1);
  const std::string quoted = "port \"" + std::string(text) + "\" of host \"" + std::string(host) + "\"";

  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) {
    return platform::Status::Failure(platform::kTypeMismatch, quoted + " is not a whole decimal number");
  }
  long value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return platform::Status::Failure(platform::kTypeMismatch, quoted + " is not a whole decimal number");
    }
    // Stop growing once out of range; the rest must still be digits.
    if (!overflow) {
      value = value * 10 + (c - '0');
      if (value > 65535) overflow = true;
    }
  }
  if (negative && value != 0) overflow = true;
  if (overflow || value > std::numeric_limits<std::uint16_t>::max()) {
    return platform::Status::Failure(platform::kOverflow, quoted + " lies outside 0..65535");
  }
  *port = static_cast<std::uint16_t>(value);
  return platform::Status();
}

bool IsInternalAddress(std::string_view address) {
  const std::optional<ParsedAddress> parsed = ParseAddress(address);
  if (!parsed) return false;
  if (parsed->ipv4) return IsInternalIpv4(parsed->ipv4->data());
  const std::array<std::uint8_t, 16>& v6 = parsed->bytes;
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return true;  // fe80::/10 link-local
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0xc0) return true;  // fec0::/10 site-local
  if ((v6[0] & 0xfe) == 0xfc) return true;                   // fc00::/7 unique local
  return false;
}

bool IsOwnAddress(std::string_view address, const std::vector<std::string>& own) {
  const std::optional<ParsedAddress> parsed = ParseAddress(address);
  if (!parsed) return false;
  for (const std::string& mine : own) {
    const std::optional<ParsedAddress> machine = ParseAddress(mine);
    if (!machine) continue;
    if (machine->bytes == parsed->bytes) return true;
    // An IPv4 address of the machine, carried inside an IPv6 form.
    if (machine->written_as_ipv4 && parsed->ipv4 && *machine->ipv4 == *parsed->ipv4) {
      return true;
    }
  }
  return false;
}

bool IsDotAddress(std::string_view name) {
  std::string_view rest = platform::Trim(name, platform::kSpace);
  for (int part = 0; part < 3; ++part) {
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    if (!IsAddressPart(rest.substr(0, dot))) return false;
    rest.remove_prefix(dot + 1);
  }
  return IsAddressPart(rest);
}

}  // namespace quorvel
