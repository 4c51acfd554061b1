/*
 * Exercises the server's operational endpoints end to end: the health and readiness probes, and
 * the metrics page with its access rule and its text format. The suite starts one database and one
 * server in SetUpTestSuite and shares them across its tests. The server lists both loopback
 * addresses as trusted proxies and is given a metrics token. Both are deleted once after the last
 * test. Each test first checks db_ through TARNVEL_REQUIRE_DB, because srv_ is only started when
 * the database could be created.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::Headers;
using testing_support::TestDatabase;
using testing_support::TestServer;

// This value goes both into the server's environment and into the Authorization headers below, so
// the two always match. The near-miss tokens in the metrics cases are separate literals and do not
// follow it.
constexpr const char* kMetricsToken = "scrape-me-7f3a";

// The test client is a trusted proxy (its loopback peer), so X-Forwarded-For speaks for the
// client behind it, as a reverse proxy would.
class Operations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands ownership to the raw static pointer, which TearDownTestSuite deletes. A null
    // result returns early and leaves srv_ null as well.
    db_ = TestDatabase::Create("ops").release();
    if (db_ == nullptr) return;
    // Both loopback forms are listed, so the test client's own connection counts as a proxy over
    // IPv4 or IPv6.
    srv_ = TestServer::Start({.dsn = db_->Dsn(),
                              .env = {{"TRUSTED_PROXIES", "127.0.0.1, ::1"}, {"METRICS_TOKEN", kMetricsToken}}})
               .release();
  }
  static void TearDownTestSuite() {
    // The server is deleted before the database whose DSN it was started with.
    delete srv_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
};

TEST_F(Operations, HealthAndReadinessNeedNoToken) {
  struct Case {
    const char* path;
    const char* body;
  };
  // Each probe is checked for its exact body, the JSON content type and the echoed origin. A POST
  // to the same path must fall through to the unknown-route answer.
  for (const Case& c : {Case{"/healthz", R"({"status":"ok"})"}, Case{"/readyz", R"({"status":"ready"})"}}) {
    SCOPED_TRACE(c.path);
    auto res = srv_->Get(c.path, {{"Origin", "http://localhost:3000"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.Header("access-control-allow-origin"), "http://localhost:3000");
    EXPECT_EQ(srv_->Request("POST", c.path).status, 404);
  }
}

// Loopback and the trusted proxies themselves may scrape; a public client behind a trusted
// proxy only with the token; anyone refused sees the unknown-route answer.
TEST_F(Operations, MetricsAreServedOnlyToTheOperatorsSide) {
  // This is the full body an unknown route gets, so a refused scrape cannot be told apart from a
  // path that does not exist.
  const std::string notFound = R"({"message":"Route not found: GET /metrics","data":null})";
  struct Case {
    const char* name;
    Headers headers;
    bool served;
  };
  // Only X-Forwarded-For changes the apparent client. Without it the peer is loopback; with a
  // loopback address it is the proxy itself; with a public address a token is needed. Only the
  // exact "Bearer " plus token form passes: a changed last character, a shorter prefix, or the
  // token without the scheme are all refused.
  const Case cases[] = {
      {"loopback", {}, true},
      {"the proxy itself", {{"X-Forwarded-For", "127.0.0.1"}}, true},
      {"public client", {{"X-Forwarded-For", "203.0.113.9"}}, false},
      {"public client, token", {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", std::string("Bearer ") + kMetricsToken}}, true},
      {"public client, wrong token", {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", "Bearer scrape-me-7f3b"}}, false},
      {"public client, token prefix", {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", "Bearer scrape-me"}}, false},
      {"public client, bare token", {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", kMetricsToken}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = srv_->Get("/metrics", c.headers);
    if (c.served) {
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
      // The counter's TYPE line shows a rendered metrics page, not just some other 200 body.
      EXPECT_NE(res.body.find("# TYPE tarnvel_http_requests_total counter"), std::string::npos);
    } else {
      EXPECT_EQ(res.status, 404);
      EXPECT_EQ(res.body, notFound);
    }
  }
  // A refused scrape is logged the same way as any unmatched route.
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] NoRoute: Method=GET, Path=/metrics"));
}

TEST_F(Operations, MetricsCountRequestsPoolAndThrottling) {
  // These three requests seed the counters: a matched probe, a matched listing, and an unknown
  // path. The unknown path is counted with an empty method and the route "unmatched".
  srv_->Get("/healthz");
  srv_->Get("/tools/profile");
  srv_->Get("/no/such/route");
  auto res = srv_->Get("/metrics");
  ASSERT_EQ(res.status, 200);
  const std::string& out = res.body;
  // Each text ends in a space or a line break, so a shorter metric name cannot match inside a
  // longer one. The in-use pool gauge and both image counters are pinned to 0, since this suite
  // downloads no images and holds no connection while scraping.
  for (const char* text : {
           "tarnvel_http_requests_total{method=\"GET\",route=\"/healthz\",status=\"2xx\"} ",
           "tarnvel_http_requests_total{method=\"GET\",route=\"/tools/profile\",status=\"2xx\"} ",
           "tarnvel_http_requests_total{method=\"\",route=\"unmatched\",status=\"4xx\"} ",
           "tarnvel_http_request_duration_seconds_bucket{method=\"GET\",route=\"/tools/profile\",le=\"+Inf\"} ",
           "tarnvel_http_request_duration_seconds_count{method=\"GET\",route=\"/tools/profile\"} ",
           "tarnvel_http_requests_in_flight ",
           "tarnvel_http_throttled_requests_total ",
           "tarnvel_db_pool_connections_in_use 0\n",
           "tarnvel_db_pool_connections_idle ",
           "tarnvel_db_pool_waits_total ",
           "tarnvel_db_errors_total ",
           "tarnvel_image_downloads_total 0\n",
           "tarnvel_image_download_failures_total 0\n",
           "tarnvel_mail_sent_total ",
           "tarnvel_mail_failures_total ",
       }) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
  // Every line is a comment or "name{labels} value".
  size_t start = 0;
  // Walks the body line by line. Without the ASSERT, a missing final newline would give end =
  // npos, and start = npos + 1 wraps to 0 and loops forever.
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line break";
    const std::string line = out.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("# HELP ") || line.starts_with("# TYPE ") ||
                (line.starts_with("tarnvel_") && line.find(' ') != std::string::npos))
        << line;
    start = end + 1;
  }
}

}  // namespace
