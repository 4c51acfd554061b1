/*
 * Works out which client a request came from, using the socket peer and any X-Forwarded-For
 * headers, and trusting forwarded entries only while the hop that wrote them lies in a configured
 * range. ParseTrustedProxies turns the setting text into ranges, and both ClientAddress overloads
 * check each hop against them.
 */
#include "http/client_address.h"

#include <algorithm>

#include "http/text.h"

namespace http {
namespace {

// An empty proxy list matches nothing, so with no setting the peer is always the answer.
bool Trusted(const TrustedProxies& proxies, const IpAddress& address) {
  return std::any_of(proxies.begin(), proxies.end(), [&](const IpRange& r) { return r.Contains(address); });
}

// Proxies write a bare address, but some add a port ("192.0.2.1:4711", "[2001:db8::1]:4711").
std::optional<IpAddress> ParseForwardedEntry(std::string_view entry) {
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return ParseIpAddress(entry.substr(1, close - 1));
  }
  if (std::count(entry.begin(), entry.end(), ':') == 1) entry = entry.substr(0, entry.find(':'));
  return ParseIpAddress(entry);
}

}  // namespace

Result<TrustedProxies> ParseTrustedProxies(std::string_view text) {
  TrustedProxies proxies;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = TrimSpace(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.empty()) continue;
    auto range = ParseIpRange(entry);
    if (!range) return Fail("not an address or CIDR range: \"" + std::string(entry) + "\"");
    proxies.push_back(*range);
  }
  return proxies;
}

std::string ClientAddress(std::string_view peer, const std::vector<std::string_view>& forwardedFor,
                          const TrustedProxies& proxies) {
  auto hop = ParseIpAddress(peer);
  // A peer that does not parse is passed back unchanged, not in canonical spelling.
  if (!hop) return std::string(peer);
  if (!Trusted(proxies, *hop)) return hop->ToString();

  std::vector<std::string_view> entries;
  for (std::string_view header : forwardedFor) {
    while (true) {
      const auto comma = header.find(',');
      // The list syntax allows empty elements; they name nobody.
      if (auto entry = TrimSpace(header.substr(0, comma)); !entry.empty()) entries.push_back(entry);
      if (comma == std::string_view::npos) break;
      header.remove_prefix(comma + 1);
    }
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    auto address = ParseForwardedEntry(*it);
    if (!address) break;
    hop = address;
    if (!Trusted(proxies, *hop)) break;
  }
  // hop is always set here, because the peer parsed and the loop only replaces it with parsed
  // addresses.
  return hop->ToString();
}

std::string ClientAddress(const Request& req, const TrustedProxies& proxies) {
  return ClientAddress(req.RemoteAddress(), req.HeaderValues("X-Forwarded-For"), proxies);
}

}  // namespace http
