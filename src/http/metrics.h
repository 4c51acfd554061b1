#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace http {

// Answers by route, for GET /metrics. The routes are known at start, so each has a fixed slot
// found by its id: recording an answer is a few relaxed atomic additions, with no lock, no
// look-up by name and no allocation.
class RequestMetrics {
 public:
  struct Route {
    std::string method;
    std::string path;
  };
  // `routes[id]` is the route of that id.
  explicit RequestMetrics(std::vector<Route> routes);

  void Begin() { inFlight_.fetch_add(1, std::memory_order_relaxed); }
  void End() { inFlight_.fetch_sub(1, std::memory_order_relaxed); }
  void Record(int routeId, int status, std::chrono::nanoseconds elapsed);

  // The route's path pattern, "/uploads/*" for static files, "" for no route.
  std::string_view Pattern(int routeId) const;

  // The request families in the Prometheus text format, appended to `out`.
  void Render(std::string& out) const;

 private:
  // Upper bounds of the latency buckets, in microseconds (1 ms to 10 s).
  static constexpr std::array<uint64_t, 13> kBucketMicros = {1'000,   2'500,   5'000,     10'000,    25'000,
                                                             50'000,  100'000, 250'000,   500'000,   1'000'000,
                                                             2'500'000, 5'000'000, 10'000'000};
  struct Slot {
    std::array<std::atomic<uint64_t>, 5> byClass{};  // 1xx to 5xx
    std::array<std::atomic<uint64_t>, kBucketMicros.size() + 1> buckets{};  // the last is +Inf
    std::atomic<uint64_t> sumMicros{0};
  };
  size_t SlotOf(int routeId) const;

  std::vector<Route> routes_;  // the table's, then static files, then no route
  std::unique_ptr<Slot[]> slots_;
  std::atomic<int64_t> inFlight_{0};
  std::atomic<uint64_t> throttled_{0};
};

}  // namespace http
