/*
 * Defines the operational endpoints. Liveness always answers ok, and readiness asks the configured
 * probe with a one-second limit. The metrics page uses the Prometheus text format and is shown
 * only to a caller with the configured bearer token, or one at loopback or inside a trusted proxy
 * range. Anyone else gets the ordinary route-not-found answer. The page is the metrics registry's
 * own text followed by database pool gauges and process counters.
 */
#include "handler/operations.h"

#include <openssl/crypto.h>

#include <chrono>

#include <fmt/format.h>

#include "http/pipeline.h"
#include "http/response_helpers.h"
#include "util/metrics.h"

namespace handler {

namespace {

constexpr auto kReadyLimit = std::chrono::seconds(1);
constexpr std::string_view kBearerPrefix = "Bearer ";
constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

bool IsLoopback(const IpAddress& address) {
  if (!address.v6) return address.bytes[0] == 127;
  static constexpr std::array<uint8_t, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address.bytes == kLoopback6;
}

void Counter(std::string& out, std::string_view name, std::string_view help, uint64_t value) {
  // Counter(out, "x", "h", 3) appends "# HELP x h\n# TYPE x counter\nx 3\n", and Gauge differs
  // only in the TYPE line.
  out += fmt::format("# HELP {0} {1}\n# TYPE {0} counter\n{0} {2}\n", name, help, value);
}

void Gauge(std::string& out, std::string_view name, std::string_view help, int64_t value) {
  out += fmt::format("# HELP {0} {1}\n# TYPE {0} gauge\n{0} {2}\n", name, help, value);
}

}  // namespace

void OperationsHandler::Healthz([[maybe_unused]] http::Request& req, http::Response& res) {
  http::Success(res, http::Json{{"status", "ok"}});
}

void OperationsHandler::Readyz([[maybe_unused]] http::Request& req, http::Response& res) {
  // A missing probe counts as not ready and gets the 503 below.
  if (options_.probe && options_.probe->Ready(kReadyLimit)) {
    http::Success(res, http::Json{{"status", "ready"}});
    return;
  }
  // The cause (the driver's error) goes to the log, not to an anonymous caller.
  http::Error(res, 503, "database not ready");
}

bool OperationsHandler::MayReadMetrics(const http::Request& req) const {
  // An empty token turns the token check off, and only the address check below applies.
  if (!options_.metricsToken.empty()) {
    const std::string_view auth = req.Header("Authorization");
    if (auth.starts_with(kBearerPrefix)) {
      const std::string_view given = auth.substr(kBearerPrefix.size());
      const std::string& want = options_.metricsToken;
      // Lengths are compared first, then CRYPTO_memcmp compares the bytes in time that does not
      // depend on where they differ.
      if (given.size() == want.size() && CRYPTO_memcmp(given.data(), want.data(), want.size()) == 0) return true;
    }
  }
  // The client as the proxies report it: a public client reaching us through a trusted proxy
  // is still a public client.
  const auto client = ParseIpAddress(http::ClientAddress(req, options_.trustedProxies));
  // An address that does not parse is refused.
  if (!client) return false;
  if (IsLoopback(*client)) return true;
  for (const auto& range : options_.trustedProxies) {
    if (range.Contains(*client)) return true;
  }
  return false;
}

void OperationsHandler::Metrics(http::Request& req, http::Response& res) {
  if (!MayReadMetrics(req)) {
    // A refused caller sees the same answer as for an unknown path.
    http::RouteNotFound(req, res);
    return;
  }
  std::string out;
  // 16u << 10 reserves 16384 bytes before appending, and the string still grows past that when
  // needed.
  out.reserve(16u << 10);
  if (options_.metrics) options_.metrics->Render(out);
  // Without a database the pool lines still appear, with the values of a default PoolStats.
  const auto pool = options_.db ? options_.db->Stats() : Database::PoolStats{};
  Gauge(out, "tarnvel_db_pool_connections_in_use", "Pooled database connections running a statement.", pool.inUse);
  Gauge(out, "tarnvel_db_pool_connections_idle", "Pooled database connections kept open and idle.",
        static_cast<int64_t>(pool.idle));
  Counter(out, "tarnvel_db_pool_waits_total", "Statements that had to wait for a free database connection.",
          pool.waits);
  Counter(out, "tarnvel_db_errors_total", "Failed database statements and connection attempts.",
          metrics::databaseErrors.load());
  Counter(out, "tarnvel_image_downloads_total", "Remote images the server tried to download.",
          metrics::imageDownloads.load());
  Counter(out, "tarnvel_image_download_failures_total", "Remote image downloads that failed.",
          metrics::imageDownloadFailures.load());
  Counter(out, "tarnvel_mail_sent_total", "Mail messages handed to the relay or written to MAIL_DIR.",
          metrics::mailSent.load());
  Counter(out, "tarnvel_mail_failures_total", "Mail messages that could not be sent or were dropped.",
          metrics::mailFailures.load());
  res.SetStatus(200);
  res.SetHeader("Content-Type", std::string(kMetricsContentType));
  res.SetBody(std::move(out));
  res.MarkWritten();
}

}  // namespace handler
