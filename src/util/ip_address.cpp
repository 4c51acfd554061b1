/*
 * Turns address and range text into IpAddress and IpRange values and tests membership.
 * ParseIpAddress tries IPv4 before IPv6 and folds an IPv4-mapped IPv6 address into plain IPv4, so
 * Contains, which refuses a family mismatch, matches a client whichever way its address was
 * spelled; ParseIpRange builds on it and moves a prefix written against the mapped form onto IPv4
 * bits.
 */
#include "util/ip_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::string IpAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return text;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  // inet_pton needs a terminated string; anything longer than an address is not one.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buf[INET6_ADDRSTRLEN] = {};
  std::memcpy(buf, text.data(), text.size());

  IpAddress address;
  if (::inet_pton(AF_INET, buf, address.bytes.data()) == 1) return address;
  if (::inet_pton(AF_INET6, buf, address.bytes.data()) != 1) return std::nullopt;
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin())) {
    std::memmove(address.bytes.data(), address.bytes.data() + 12, 4);
    std::fill(address.bytes.begin() + 4, address.bytes.end(), 0);
    return address;
  }
  address.v6 = true;
  return address;
}

bool IpRange::Contains(const IpAddress& address) const {
  if (address.v6 != base.v6) return false;
  int bits = prefix;
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    // Whole bytes while 8 or more bits remain, then the top bits of one byte: prefix 12 checks
    // byte 0 fully and byte 1 under 0xf0.
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> ParseIpRange(std::string_view text) {
  const auto slash = text.find('/');
  const std::string_view addressText = text.substr(0, slash);
  auto address = ParseIpAddress(addressText);
  if (!address) return std::nullopt;
  // The prefix counts bits of the address as written: "::ffff:10.0.0.0/104" is 10.0.0.0/8.
  const bool writtenAsV6 = addressText.find(':') != std::string_view::npos;
  const int writtenBits = writtenAsV6 ? 128 : 32;
  int prefix = writtenBits;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix < 0 ||
        prefix > writtenBits) {
      return std::nullopt;
    }
  }
  if (writtenAsV6 && !address->v6) {
    if (prefix < 96) return std::nullopt;
    prefix -= 96;
  }
  return IpRange{*address, prefix};
}
