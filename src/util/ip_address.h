#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 or IPv6 address as bytes. An IPv4-mapped IPv6 address ("::ffff:192.0.2.1") is read as
// the IPv4 address it carries, so one client has one spelling.
struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4

  size_t Size() const { return v6 ? 16 : 4; }
  std::string ToString() const;
  bool operator==(const IpAddress&) const = default;
};

// The text of one address, no port, no brackets, no zone; nothing when it is not one.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

// An address with its prefix length: "10.0.0.0/8", "2001:db8::/32", or a lone address (the full
// length). Host bits set below the prefix are ignored, as routers do.
struct IpRange {
  IpAddress base;
  int prefix = 0;

  bool Contains(const IpAddress& address) const;
};

std::optional<IpRange> ParseIpRange(std::string_view text);
