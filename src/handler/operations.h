#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "db/readiness.h"
#include "http/client_address.h"
#include "http/metrics.h"
#include "http/request.h"
#include "http/response.h"

namespace handler {

// GET /healthz, /readyz and /metrics: what a load balancer and a monitoring system ask. None of
// them needs a token or touches the catalogue.
class OperationsHandler final {
 public:
  struct Options {
    std::shared_ptr<Database> db;                  // for the pool's figures only
    std::shared_ptr<db::ReadinessProbe> probe;     // nothing: /readyz answers 503
    std::shared_ptr<http::RequestMetrics> metrics;
    http::TrustedProxies trustedProxies;
    std::string metricsToken;  // METRICS_TOKEN; empty: no token opens /metrics
  };
  explicit OperationsHandler(Options options) : options_(std::move(options)) {}

  // 200 while the process serves; answered on the I/O thread.
  void Healthz(http::Request& req, http::Response& res);
  // 200 when the database answers a ping within a second, else 503.
  void Readyz(http::Request& req, http::Response& res);
  // The Prometheus text; any caller not allowed to read it gets the unknown-route 404.
  void Metrics(http::Request& req, http::Response& res);

  // Loopback, a trusted proxy, or the metrics token as bearer value.
  bool MayReadMetrics(const http::Request& req) const;

 private:
  Options options_;
};

}  // namespace handler
