#pragma once

#include <array>
#include <string_view>

#include "http/router.h"

namespace server {

// One row of the public HTTP surface: number, method, path exactly as registered (the final "/"
// of the collection removal and the "statu" segment included), operation and access rule.
struct RouteSpec {
  int number;
  std::string_view method;
  std::string_view path;
  std::string_view operation;
  http::Access access;
};

inline constexpr size_t kRouteCount = 69;

const std::array<RouteSpec, kRouteCount>& RouteTable();

}  // namespace server
