#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "http/router.h"

namespace server {

// Request body limits by kind of route. Image references may arrive as data URLs: a picture at
// the 5 MiB image limit is about 6.7 MiB of base64 text.
inline constexpr uint64_t kAccountBodyLimit = 16u << 10;  // sign-in, registration, reset, credentials
inline constexpr uint64_t kJsonBodyLimit = http::kDefaultBodyLimit;  // every other JSON route: 1 MiB
inline constexpr uint64_t kOneImageBodyLimit = 8u << 20;
inline constexpr uint64_t kTwoImagesBodyLimit = 16u << 20;
inline constexpr uint64_t kImageListBodyLimit = 32u << 20;  // four pictures at the limit, or more smaller ones
inline constexpr uint64_t kUploadBodyLimit = 64u << 20;  // multipart file uploads

// One row of the public HTTP surface: number, method, path exactly as registered (the final "/"
// of the collection removal and the "statu" segment included), operation and access rule.
struct RouteSpec {
  int number;
  std::string_view method;
  std::string_view path;
  std::string_view operation;
  http::Access access;
  uint64_t maxBody = kJsonBodyLimit;
  http::Runs runs = http::Runs::Worker;
};

inline constexpr size_t kRouteCount = 73;

const std::array<RouteSpec, kRouteCount>& RouteTable();

}  // namespace server
