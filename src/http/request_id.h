#pragma once

#include <string_view>

#include "http/client_address.h"
#include "http/request.h"

namespace http {

// The request's id for X-Request-Id and its log lines: the one the peer sent, when the peer is a
// trusted proxy and the value is sane (1 to 128 printable ASCII characters); otherwise a new one,
// a random prefix drawn once per process and a counter, so that no id costs a system call.
RequestId MakeRequestId(std::string_view peer, std::string_view given, const TrustedProxies& proxies);

}  // namespace http
