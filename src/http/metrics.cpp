/*
 * Counts answers per route and keeps latency histograms, then renders both in the Prometheus text
 * format. The constructor appends two extra routes, static files and unmatched requests, and
 * allocates one Slot per route. SlotOf maps an id to its slot: ids in the table keep their own
 * slot, the static-file id gets the next, and everything else goes to the last. Record updates a
 * slot with relaxed atomic additions, and Render reads them with relaxed loads.
 */
#include "http/metrics.h"

#include <fmt/format.h>

namespace http {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Label values are route patterns of our own table, but escaping keeps the output valid whatever
// they hold.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

RequestMetrics::RequestMetrics(std::vector<Route> routes) : routes_(std::move(routes)) {
  // The order matters: SlotOf expects static files at size-2 and the no-route entry at size-1,
  // whose empty path Render labels "unmatched".
  routes_.push_back({"GET", "/uploads/*"});
  routes_.push_back({"", ""});
  // Allocated only after both extra routes are added, so every route has a slot.
  slots_ = std::make_unique<Slot[]>(routes_.size());
}

size_t RequestMetrics::SlotOf(int routeId) const {
  // With a table of 10 routes, ids 0 to 9 keep their slots, kStaticFileRoute maps to 10, and -1 or
  // 42 map to 11.
  const size_t table = routes_.size() - 2;
  if (routeId >= 0 && static_cast<size_t>(routeId) < table) return static_cast<size_t>(routeId);
  return routeId == kStaticFileRoute ? table : table + 1;
}

std::string_view RequestMetrics::Pattern(int routeId) const { return routes_[SlotOf(routeId)].path; }

void RequestMetrics::Record(int routeId, int status, std::chrono::nanoseconds elapsed) {
  Slot& slot = slots_[SlotOf(routeId)];
  // 404 gives index 3 (4xx); a status outside 100 to 599 is counted as 5xx.
  const int statusClass = status >= 100 && status < 600 ? status / 100 - 1 : 4;
  slot.byClass[static_cast<size_t>(statusClass)].fetch_add(1, kRelaxed);
  // Nanoseconds are truncated to microseconds, and a negative duration counts as 0.
  const auto micros = static_cast<uint64_t>(std::max<int64_t>(0, elapsed.count() / 1000));
  size_t bucket = 0;
  while (bucket < kBucketMicros.size() && micros > kBucketMicros[bucket]) ++bucket;
  slot.buckets[bucket].fetch_add(1, kRelaxed);
  slot.sumMicros.fetch_add(micros, kRelaxed);
  if (status == 429) throttled_.fetch_add(1, kRelaxed);
}

void RequestMetrics::Render(std::string& out) const {
  auto labels = [this](size_t i) {
    const auto& route = routes_[i];
    if (route.path.empty()) return std::string("method=\"\",route=\"unmatched\"");
    return fmt::format("method=\"{}\",route=\"{}\"", LabelValue(route.method), LabelValue(route.path));
  };

  out += "# HELP tarnvel_http_requests_total Requests answered, by route pattern and status class.\n";
  out += "# TYPE tarnvel_http_requests_total counter\n";
  for (size_t i = 0; i < routes_.size(); ++i) {
    for (size_t c = 0; c < slots_[i].byClass.size(); ++c) {
      const uint64_t n = slots_[i].byClass[c].load(kRelaxed);
      // Status classes with no answers produce no line.
      if (n != 0) out += fmt::format("tarnvel_http_requests_total{{{},status=\"{}xx\"}} {}\n", labels(i), c + 1, n);
    }
  }

  out += "# HELP tarnvel_http_request_duration_seconds Time from the first byte of a request to its answer.\n";
  out += "# TYPE tarnvel_http_request_duration_seconds histogram\n";
  for (size_t i = 0; i < routes_.size(); ++i) {
    const Slot& slot = slots_[i];
    uint64_t cumulative = 0;
    std::array<uint64_t, kBucketMicros.size() + 1> counts{};
    for (size_t b = 0; b < counts.size(); ++b) counts[b] = slot.buckets[b].load(kRelaxed);
    uint64_t total = 0;
    for (uint64_t n : counts) total += n;
    if (total == 0) continue;  // a route nobody asked for yet has no series
    const std::string l = labels(i);
    for (size_t b = 0; b < counts.size(); ++b) {
      // Prometheus buckets are cumulative, so the final value equals the +Inf bucket and also
      // serves as the count.
      cumulative += counts[b];
      // Bounds are given in seconds, so 2500 µs is printed as 0.0025.
      const std::string le = b < kBucketMicros.size() ? fmt::format("{}", kBucketMicros[b] / 1e6) : "+Inf";
      out += fmt::format("tarnvel_http_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", l, le, cumulative);
    }
    out += fmt::format("tarnvel_http_request_duration_seconds_sum{{{}}} {}\n", l, slot.sumMicros.load(kRelaxed) / 1e6);
    out += fmt::format("tarnvel_http_request_duration_seconds_count{{{}}} {}\n", l, cumulative);
  }

  out += "# HELP tarnvel_http_requests_in_flight Requests received and not yet answered.\n";
  out += "# TYPE tarnvel_http_requests_in_flight gauge\n";
  out += fmt::format("tarnvel_http_requests_in_flight {}\n", inFlight_.load(kRelaxed));
  out += "# HELP tarnvel_http_throttled_requests_total Requests refused with 429 by the guessing and hashing limits.\n";
  out += "# TYPE tarnvel_http_throttled_requests_total counter\n";
  out += fmt::format("tarnvel_http_throttled_requests_total {}\n", throttled_.load(kRelaxed));
}

}  // namespace http
