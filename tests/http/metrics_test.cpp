/*
 * Checks that RequestMetrics counts requests per route and status class, keeps cumulative latency
 * buckets with a sum and a count, and tracks throttled and in-flight requests in its text
 * rendering. Routes are given as a table of (method, path) pairs, and Record names a route by its
 * position in that table, followed by a status and a duration. Begin and End move only the
 * in-flight gauge. Every check searches the rendered text for whole lines, so the order of the
 * series is never tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/metrics.h"

namespace {

using namespace std::chrono_literals;

// Render appends to a string the caller owns, so this gives each check one fresh string to search.
std::string Rendered(const http::RequestMetrics& metrics) {
  std::string out;
  metrics.Render(out);
  return out;
}

TEST(RequestMetrics, CountsByRouteAndStatusClassWithCumulativeBuckets) {
  // Route id 0 is GET /tools/:resourceId and id 1 is POST /auth/login, by their order in this
  // list.
  http::RequestMetrics metrics({{"GET", "/tools/:resourceId"}, {"POST", "/auth/login"}});
  metrics.Record(0, 200, 2ms);
  // A 200 and a 204 share the 2xx class, so that series reaches 2; the route's sum is 2 ms + 20 ms
  // + 3 s = 3.022 s.
  metrics.Record(0, 204, 20ms);
  metrics.Record(0, 404, 3s);
  // This 429 is counted twice: once in login's 4xx series and once in the throttled total.
  metrics.Record(1, 429, 1ms);
  metrics.Record(http::kNoRoute, 404, 1ms);
  metrics.Record(http::kStaticFileRoute, 200, 1ms);
  metrics.Record(7, 200, 1ms);  // an id outside the table counts as no route

  const std::string out = Rendered(metrics);
  for (const char* line : {
           "tarnvel_http_requests_total{method=\"GET\",route=\"/tools/:resourceId\",status=\"2xx\"} 2\n",
           "tarnvel_http_requests_total{method=\"GET\",route=\"/tools/:resourceId\",status=\"4xx\"} 1\n",
           "tarnvel_http_requests_total{method=\"POST\",route=\"/auth/login\",status=\"4xx\"} 1\n",
           "tarnvel_http_requests_total{method=\"\",route=\"unmatched\",status=\"4xx\"} 1\n",
           "tarnvel_http_requests_total{method=\"\",route=\"unmatched\",status=\"2xx\"} 1\n",
           "tarnvel_http_requests_total{method=\"GET\",route=\"/uploads/*\",status=\"2xx\"} 1\n",
           // 2 ms is above the 1 ms bound and within 2.5 ms; 3 s lands in the 5 s bucket.
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"0.001\"} 0\n",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"0.0025\"} 1\n",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"0.025\"} 2\n",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"2.5\"} 2\n",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"5\"} 3\n",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/:resourceId\",le=\"+Inf\"} 3\n",
           "tarnvel_http_request_duration_seconds_sum{method=\"GET\",route=\"/tools/:resourceId\"} 3.022\n",
           "tarnvel_http_request_duration_seconds_count{method=\"GET\",route=\"/tools/:resourceId\"} 3\n",
           "tarnvel_http_throttled_requests_total 1\n",
           "tarnvel_http_requests_in_flight 0\n",
       }) {
    // Only presence is checked, so extra series or a different order would still pass; on failure
    // the whole rendering is printed.
    EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
  }
  // No series for a status class nobody got.
  EXPECT_EQ(out.find("route=\"/tools/:resourceId\",status=\"5xx\""), std::string::npos);
}

TEST(RequestMetrics, InFlightFollowsBeginAndEnd) {
  // An empty route table is enough, since Begin and End touch only the gauge: two Begins and one
  // End leave 1.
  http::RequestMetrics metrics({});
  metrics.Begin();
  metrics.Begin();
  metrics.End();
  EXPECT_NE(Rendered(metrics).find("tarnvel_http_requests_in_flight 1\n"), std::string::npos);
}

}  // namespace
