/*
 * Checks MakeRequestId: a caller-given id is kept only when the peer lies in a trusted proxy range
 * and the id is non-empty, at most 128 bytes long and free of tabs and non-ASCII bytes. In every
 * other case a fresh id is generated, and Generated checks the shape of such an id.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "http/request_id.h"

namespace {

// A generated id has 21 characters: 8 lower-case hex digits, a '-' at index 8, then 12 more hex
// digits.
bool Generated(std::string_view id) {
  if (id.size() != 21 || id[8] != '-') return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i != 8 && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  return true;
}

TEST(RequestId, KeptOnlyFromATrustedProxyAndOnlyWhenSane) {
  // The list may mix a CIDR range and a single address, separated by a comma and a blank.
  const auto proxies = *http::ParseTrustedProxies("10.0.0.0/8, ::1");
  const std::string longest(128, 'a');
  struct Case {
    std::string peer;
    std::string given;
    bool kept;
  };
  const Case cases[] = {
      {"10.1.2.3", "req-42 from the edge", true},
      {"::1", "abc", true},
      {"10.1.2.3", longest, true},
      {"10.1.2.3", longest + "a", false},
      {"10.1.2.3", "", false},
      {"10.1.2.3", "tab\there", false},
      {"10.1.2.3", "caf\xC3\xA9", false},
      {"192.0.2.7", "abc", false},  // not a proxy: a client may not choose its id
      {"not an address", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + c.given);
    const auto id = http::MakeRequestId(c.peer, c.given, proxies);
    if (c.kept) {
      EXPECT_EQ(id.View(), c.given);
    } else {
      EXPECT_TRUE(Generated(id.View())) << id.View();
    }
  }
  // With no proxies configured, no peer is trusted, even one that would match a range.
  EXPECT_TRUE(Generated(http::MakeRequestId("10.1.2.3", "abc", {}).View())) << "no proxies configured";
}

TEST(RequestId, GeneratedIdsShareTheProcessPrefixAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(std::string(http::MakeRequestId("192.0.2.7", "", {}).View()));
  EXPECT_EQ(seen.size(), 1000u);
  // The first 9 characters, the 8 hex digits and the dash, are equal for all 1000 ids while the
  // set shows that no two ids are the same.
  EXPECT_EQ(seen.begin()->substr(0, 9), seen.rbegin()->substr(0, 9));
}

}  // namespace
