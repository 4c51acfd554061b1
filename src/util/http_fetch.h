#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

// Outgoing GET requests (libcurl), for fetching remote images.
namespace httpfetch {

// The head of the final response (the one no redirect follows).
struct Head {
  long status = 0;
  std::string contentType;                    // first Content-Type header, trimmed; "" when none
  std::optional<uint64_t> contentLength;      // nothing when the length is not declared
};

struct Options {
  std::chrono::milliseconds timeout{30'000};  // for the whole request, body included
  long maxRedirects = 10;
  std::string protocols = "http,https";       // for the first address and every redirect
  size_t maxBody = 0;                         // the body is read up to this many bytes, then cut
  // Asked once the final head is in; false ends the transfer before any body is read.
  std::function<bool(const Head&)> acceptHead;
};

struct Outcome {
  std::optional<Head> head;    // nothing when the transfer failed before a final head arrived
  std::string body;            // at most maxBody bytes
  bool bodyCut = false;        // more than maxBody bytes were on their way
  std::optional<Error> error;  // a transport failure (before or after the head)
};

Outcome Get(std::string_view url, const Options& options);

}  // namespace httpfetch
