/*
 * Builds request ids with no system call per request. A trusted proxy's id is copied verbatim;
 * otherwise a hex prefix made once per process and a shared atomic counter form a 21-character id.
 */
#include "http/request_id.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace http {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool Sane(std::string_view value) {
  return !value.empty() && value.size() <= RequestId::kMaxSize &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Eight hex digits, so ids of different processes (or runs) behind one proxy do not collide.
struct Prefix {
  char text[8];
  Prefix() {
    unsigned char bytes[4] = {};
    // If the random source fails, the object's address mixed with the current time is used
    // instead.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      const auto now = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) ^ static_cast<uintptr_t>(time(nullptr)));
      std::memcpy(bytes, &now, sizeof bytes);
    }
    for (size_t i = 0; i < 4; ++i) {
      text[2 * i] = kHex[bytes[i] >> 4];
      text[2 * i + 1] = kHex[bytes[i] & 0xf];
    }
  }
};

std::atomic<uint64_t> gNext{1};

}  // namespace

RequestId MakeRequestId(std::string_view peer, std::string_view given, const TrustedProxies& proxies) {
  RequestId id;
  // The given id is taken only when proxies are configured, the value passes Sane, and the peer
  // parses as an address inside one of their ranges.
  if (!given.empty() && !proxies.empty() && Sane(given)) {
    auto address = ParseIpAddress(peer);
    if (address && std::any_of(proxies.begin(), proxies.end(), [&](const IpRange& r) { return r.Contains(*address); })) {
      std::memcpy(id.text, given.data(), given.size());
      id.size = given.size();
      return id;
    }
  }
  static const Prefix prefix;
  std::memcpy(id.text, prefix.text, sizeof prefix.text);
  id.text[8] = '-';
  // Twelve hex digits of the counter: "1f2e3d4c-00000000002a".
  uint64_t n = gNext.fetch_add(1, std::memory_order_relaxed);
  // This fills positions 20 down to 9 from the low nibble up, so only the counter's low 48 bits
  // show.
  for (int i = 20; i >= 9; --i) {
    id.text[i] = kHex[n & 0xf];
    n >>= 4;
  }
  id.size = 21;
  return id;
}

}  // namespace http
