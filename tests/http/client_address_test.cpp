/*
 * Tests how the client address is chosen from the socket peer, the X-Forwarded-For values and a
 * parsed set of trusted proxy ranges. A table of cases drives http::ClientAddress directly. A
 * second test goes through an http::Request, so that two headers whose names differ only in case
 * are both read. A third checks which trusted-proxy settings parse and how the parsed ranges match
 * peers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/client_address.h"

namespace {

// Parses a setting that each caller expects to be valid. A parse failure is recorded as a test
// failure naming the text, and an empty set is returned so that the caller still runs.
http::TrustedProxies Proxies(std::string_view text) {
  auto proxies = http::ParseTrustedProxies(text);
  EXPECT_TRUE(proxies.has_value()) << text;
  return proxies.value_or(http::TrustedProxies{});
}

}  // namespace

TEST(ClientAddress, Rules) {
  struct Case {
    std::string name;
    std::string proxies;
    std::string peer;
    // Each element is one header value, and all elements are read as a single comma-separated list
    // in order.
    std::vector<std::string_view> forwardedFor;
    std::string client;
  };
  const Case cases[] = {
      {"no proxies: the peer, whatever the header says", "", "198.51.100.7", {"203.0.113.9"}, "198.51.100.7"},
      {"spoofed header from an untrusted peer is ignored", "10.0.0.1", "198.51.100.7", {"203.0.113.9"},
       "198.51.100.7"},
      {"trusted peer: the address it forwards", "10.0.0.1", "10.0.0.1", {"203.0.113.9"}, "203.0.113.9"},
      {"trusted peer without the header: the peer", "10.0.0.1", "10.0.0.1", {}, "10.0.0.1"},
      {"what the client wrote left of its address is ignored", "10.0.0.1", "10.0.0.1",
       {"1.1.1.1, 2.2.2.2, 203.0.113.9"}, "203.0.113.9"},
      {"a chain of trusted proxies is walked from the right", "10.0.0.0/8", "10.0.0.1",
       {"1.1.1.1, 203.0.113.9, 10.2.3.4, 10.0.0.2"}, "203.0.113.9"},
      {"several headers read as one list, in order", "10.0.0.1", "10.0.0.1", {"1.1.1.1", "203.0.113.9"},
       "203.0.113.9"},
      {"every hop trusted: the left-most", "10.0.0.0/8", "10.0.0.1", {"10.9.9.9, 10.0.0.2"}, "10.9.9.9"},
      {"a malformed entry stops at the last trusted hop", "10.0.0.0/8", "10.0.0.1", {"203.0.113.9, junk, 10.0.0.2"},
       "10.0.0.2"},
      {"a malformed right-most entry leaves the peer", "10.0.0.1", "10.0.0.1", {"unknown"}, "10.0.0.1"},
      {"empty list elements are skipped", "10.0.0.1", "10.0.0.1", {"203.0.113.9 , ,"}, "203.0.113.9"},
      {"ports are dropped", "10.0.0.1", "10.0.0.1", {"203.0.113.9:4711"}, "203.0.113.9"},
      {"IPv6 peer and client", "2001:db8:ffff::/48", "2001:db8:ffff::1", {"2001:DB8:1::0:5"}, "2001:db8:1::5"},
      {"bracketed IPv6 with a port", "10.0.0.1", "10.0.0.1", {"[2001:db8::5]:443"}, "2001:db8::5"},
      {"IPv4-mapped IPv6 is the IPv4 address", "10.0.0.1", "::ffff:10.0.0.1", {"::ffff:203.0.113.9"},
       "203.0.113.9"},
      {"an IPv4 range does not hold IPv6 peers", "0.0.0.0/0", "2001:db8::1", {"203.0.113.9"}, "2001:db8::1"},
      {"CIDR bounds: just outside the range", "192.0.2.0/25", "192.0.2.128", {"203.0.113.9"}, "192.0.2.128"},
      {"CIDR bounds: last address inside", "192.0.2.0/25", "192.0.2.127", {"203.0.113.9"}, "203.0.113.9"},
      {"IPv6 loopback proxy", "::1", "::1", {"203.0.113.9"}, "203.0.113.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::ClientAddress(c.peer, c.forwardedFor, Proxies(c.proxies)), c.client) << c.name;
  }
}

TEST(ClientAddress, RequestHeadersAreAllRead) {
  // The two header names differ only in case, and the expected answer is the right-most value, so
  // both headers must be read as one list in order.
  http::Request req("GET", "/", "", {{"X-Forwarded-For", "6.6.6.6"}, {"x-forwarded-for", "203.0.113.9"}}, "",
                    "127.0.0.1");
  EXPECT_EQ(http::ClientAddress(req, Proxies("127.0.0.1")), "203.0.113.9");
  // With no trusted proxies the headers are ignored and the peer is returned.
  EXPECT_EQ(http::ClientAddress(req, {}), "127.0.0.1");
}

TEST(ClientAddress, TrustedProxiesSetting) {
  EXPECT_TRUE(Proxies("").empty());
  // Spaces around entries and empty entries between commas are skipped, so three ranges remain.
  EXPECT_EQ(Proxies(" 10.0.0.0/8 , ::1,,192.0.2.1 ").size(), 3u);
  // Each entry must be refused: prefix lengths beyond the family's width, an empty prefix or
  // trailing characters after it, host names, partial addresses, ports, a mapped prefix shorter
  // than 96, and zone suffixes.
  for (const char* bad : {"10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/8x", "localhost", "10.0.0",
                          "1.2.3.4:80", "::ffff:10.0.0.0/95", "fe80::1%eth0"}) {
    EXPECT_FALSE(http::ParseTrustedProxies(bad).has_value()) << bad;
  }
  // Host bits under the prefix are ignored, and a mapped range is the IPv4 range it spells.
  const auto proxies = Proxies("10.1.2.3/8, ::ffff:192.0.2.0/120");
  EXPECT_EQ(http::ClientAddress("10.200.0.1", {"203.0.113.9"}, proxies), "203.0.113.9");
  EXPECT_EQ(http::ClientAddress("192.0.2.77", {"203.0.113.9"}, proxies), "203.0.113.9");
  EXPECT_EQ(http::ClientAddress("192.0.3.77", {"203.0.113.9"}, proxies), "192.0.3.77");
}
