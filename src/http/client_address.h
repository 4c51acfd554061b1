#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "util/error.h"
#include "util/ip_address.h"

namespace http {

// The proxies whose X-Forwarded-For is believed (setting TRUSTED_PROXIES).
using TrustedProxies = std::vector<IpRange>;

// Comma-separated addresses or CIDR ranges, IPv4 or IPv6; blank entries are skipped, so an empty
// text is no proxies. Any other entry that is not an address or range fails the whole setting.
Result<TrustedProxies> ParseTrustedProxies(std::string_view text);

// The address of the client a request comes from. The socket's peer, unless the peer is a trusted
// proxy: then X-Forwarded-For (every such header, joined in order) is read from the right, each
// trusted proxy is passed over, and the first address that is not one is the client. Everything
// left of that address was written by the client itself and is ignored. An entry that is not an
// address stops the walk at the last trusted hop. Addresses come back in one canonical spelling.
std::string ClientAddress(std::string_view peer, const std::vector<std::string_view>& forwardedFor,
                          const TrustedProxies& proxies);
std::string ClientAddress(const Request& req, const TrustedProxies& proxies);

}  // namespace http
