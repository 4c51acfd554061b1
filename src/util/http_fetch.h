#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

// Outgoing GET requests (libcurl), for fetching remote images.
namespace httpfetch {

// Where a fetch may connect. The check runs on the address of every connection a transfer opens
// (the first request and every redirect), after the name was resolved, so a name that answers
// differently the second time cannot lead a fetch inside.
struct Destinations {
  // Also loopback, private (10/8, 172.16/12, 192.168/16), shared (100.64/10) and unique-local
  // IPv6 addresses: for development machines and tests that serve images on loopback.
  bool allowPrivate = false;
  // Tests only (never set by the server): loopback on this port counts as a public address, so
  // a test can play a public server that redirects inside.
  int testPublicPort = 0;
};

// Whether a transfer may connect to this socket address.
bool AllowedAddress(const sockaddr* address, socklen_t length, const Destinations& destinations);
// The same for an address in text form ("127.0.0.1", "::1") and a port.
bool AllowedAddressText(std::string_view ip, int port, const Destinations& destinations);
// An address a fetch may start from: http or https, a host, and no user name or password.
bool AcceptableUrl(std::string_view url);

// The head of the final response (the one no redirect follows).
struct Head {
  long status = 0;
  std::string contentType;                    // first Content-Type header, trimmed; "" when none
  std::optional<uint64_t> contentLength;      // nothing when the length is not declared
};

struct Options {
  // For the whole call: every transfer of a GetAll shares this one deadline, body included.
  std::chrono::milliseconds timeout{30'000};
  long maxRedirects = 10;
  size_t maxBody = 0;                         // the body is read up to this many bytes, then cut
  Destinations destinations;
  // Asked once the final head is in; false ends the transfer before any body is read.
  std::function<bool(const Head&)> acceptHead;
};

struct Outcome {
  std::optional<Head> head;    // nothing when the transfer failed before a final head arrived
  std::string body;            // at most maxBody bytes
  bool bodyCut = false;        // more than maxBody bytes were on their way
  std::optional<Error> error;  // a transport failure (before or after the head)
};

// Text of the error of a transfer stopped because of where it led.
inline constexpr std::string_view kRefusedDestination = "destination not allowed";

// Fetches every address at once, under one deadline; one outcome per address, in order.
std::vector<Outcome> GetAll(const std::vector<std::string>& urls, const Options& options);
Outcome Get(std::string_view url, const Options& options);

}  // namespace httpfetch
