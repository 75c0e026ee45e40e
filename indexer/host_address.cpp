#include "indexer/host_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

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
         (a[0] == 169 && a[1] == 254);               // link-local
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
  const std::string text(address);
  std::uint8_t v4[4];
  if (::inet_pton(AF_INET, text.c_str(), v4) == 1) return IsInternalIpv4(v4);
  std::uint8_t v6[16];
  if (::inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
  bool zero_prefix = true;  // the first 80 bits are 0
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && v6[i] == 0;
  if (zero_prefix && v6[10] == 0xff && v6[11] == 0xff) return IsInternalIpv4(v6 + 12);  // mapped
  if (zero_prefix && v6[10] == 0 && v6[11] == 0) {
    // ::, ::1 and the IPv4-compatible form ::a.b.c.d, all internal or
    // judged by their IPv4 address (:: and ::1 fall in 0.0.0.0/8).
    return IsInternalIpv4(v6 + 12);
  }
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return true;  // fe80::/10 link-local
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0xc0) return true;  // fec0::/10 site-local
  if ((v6[0] & 0xfe) == 0xfc) return true;                   // fc00::/7 unique local
  return false;
}

bool IsDotAddress(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  std::string_view rest = name.substr(first, name.find_last_not_of(' ') - first + 1);
  for (int part = 0; part < 3; ++part) {
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    if (!IsAddressPart(rest.substr(0, dot))) return false;
    rest.remove_prefix(dot + 1);
  }
  return IsAddressPart(rest);
}

}  // namespace quorvel
