/*
 * Reads the server's settings from environment variables into a Config, and an unset or empty
 * variable takes its default. Numeric limits go through PositiveSetting, which logs the bad text
 * and falls back. The statement timeout and the log format instead add a message to
 * config.warnings and keep their default. ParseSwitch and ParseSeconds hold the text rules for
 * on/off flags and durations.
 */
#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "util/log.h"

namespace {

// A positive whole number of at most `max`, or the fallback.
long long PositiveSetting(const char* key, long long fallback, long long max) {
  const std::string text = GetEnv(key, "");
  if (text.empty()) return fallback;
  long long value = 0;
  // Twelve digits at most keeps value * 10 far below the long long limit. The first non-digit
  // stops accumulation, and a sign also fails. For example, MAX_CONNECTIONS=2000000 exceeds
  // 1000000 and falls back to 10000.
  bool ok = text.size() <= 12;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value <= 0 || value > max) {
    logx::Line("Invalid {} \"{}\": using {}", key, text, fallback);
    return fallback;
  }
  return value;
}

}  // namespace

bool ParseSwitch(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only "1" or "true" in any letter case turns a switch on; "yes", "on" and empty all read as
  // off.
  return lower == "1" || lower == "true";
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view value) {
  double seconds = 0;
  // The fixed format takes no exponent, so "1e3" fails the end-of-text test; isfinite turns away
  // any non-finite result.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
  // A day is far beyond any sensible limit; larger numbers are typing mistakes.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400) {
    return std::nullopt;
  }
  // Rounds to the nearest millisecond, so "1.5" gives 1500 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

std::string GetEnv(const std::string& key, const std::string& fallback) {
  const char* value = std::getenv(key.c_str());
  // An empty variable counts as unset, so PORT="" still yields "8080".
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

Config LoadConfig() {
  Config config;
  config.port = GetEnv("PORT", "8080");
  config.databaseURL = GetEnv("DATABASE_URL", kDefaultDatabaseURL);
  config.jwtSecret = GetEnv("JWT_SECRET", "");
  config.maxConnections = static_cast<size_t>(PositiveSetting("MAX_CONNECTIONS", 10000, 1000000));
  config.headerTimeoutSeconds = static_cast<int>(PositiveSetting("HEADER_TIMEOUT", 10, 3600));
  config.readTimeoutSeconds = static_cast<int>(PositiveSetting("READ_TIMEOUT", 60, 3600));

  config.imageFetchAllowPrivate = ParseSwitch(GetEnv("IMAGE_FETCH_ALLOW_PRIVATE", ""));
  if (std::string timeout = GetEnv("DB_STATEMENT_TIMEOUT", ""); !timeout.empty()) {
    if (auto parsed = ParseSeconds(timeout)) {
      config.dbStatementTimeout = *parsed;
    } else {
      // The message shows the Config default in whole seconds; the integer division drops any
      // fraction.
      config.warnings.push_back(fmt::format("Warning: DB_STATEMENT_TIMEOUT={} is not a number of seconds; using {} s",
                                            timeout, config.dbStatementTimeout.count() / 1000));
    }
  }
  config.authRateLimit = GetEnv("AUTH_RATE_LIMIT", "");
  config.authFailureLimit = GetEnv("AUTH_FAILURE_LIMIT", "");
  config.trustedProxies = GetEnv("TRUSTED_PROXIES", "");
  config.metricsToken = GetEnv("METRICS_TOKEN", "");
  config.logFormat = GetEnv("LOG_FORMAT", "text");
  // Any other value, including "JSON" in capitals, warns and becomes "text".
  if (config.logFormat != "text" && config.logFormat != "json") {
    config.warnings.push_back(fmt::format("Warning: LOG_FORMAT={} is neither text nor json; using text", config.logFormat));
    config.logFormat = "text";
  }
  config.listenAddress = GetEnv("LISTEN_ADDRESS", "");
  config.smtpURL = GetEnv("SMTP_URL", "");
  config.smtpUser = GetEnv("SMTP_USER", "");
  config.smtpPassword = GetEnv("SMTP_PASSWORD", "");
  config.smtpFrom = GetEnv("SMTP_FROM", "");
  config.mailDir = GetEnv("MAIL_DIR", "");
  return config;
}
