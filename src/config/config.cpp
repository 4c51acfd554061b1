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
  const std::string text = getEnv(key, "");
  if (text.empty()) return fallback;
  long long value = 0;
  bool ok = text.size() <= 12;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value <= 0 || value > max) {
    logx::Printf("Invalid {} \"{}\": using {}", key, text, fallback);
    return fallback;
  }
  return value;
}

}  // namespace

bool ParseSwitch(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "1" || lower == "true";
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view value) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
  // A day is far beyond any sensible limit; larger numbers are typing mistakes.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

std::string getEnv(const std::string& key, const std::string& fallback) {
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

Config LoadConfig() {
  Config config;
  config.Port = getEnv("PORT", "8080");
  config.DatabaseURL = getEnv("DATABASE_URL", kDefaultDatabaseURL);
  config.JWTSecret = getEnv("JWT_SECRET", "");
  config.MaxConnections = static_cast<size_t>(PositiveSetting("MAX_CONNECTIONS", 10000, 1000000));
  config.HeaderTimeoutSeconds = static_cast<int>(PositiveSetting("HEADER_TIMEOUT", 10, 3600));
  config.ReadTimeoutSeconds = static_cast<int>(PositiveSetting("READ_TIMEOUT", 60, 3600));

  config.ImageFetchAllowPrivate = ParseSwitch(getEnv("IMAGE_FETCH_ALLOW_PRIVATE", ""));
  if (std::string timeout = getEnv("DB_STATEMENT_TIMEOUT", ""); !timeout.empty()) {
    if (auto parsed = ParseSeconds(timeout)) {
      config.DBStatementTimeout = *parsed;
    } else {
      config.Warnings.push_back(fmt::format("Warning: DB_STATEMENT_TIMEOUT={} is not a number of seconds; using {} s",
                                            timeout, config.DBStatementTimeout.count() / 1000));
    }
  }
  config.AuthRateLimit = getEnv("AUTH_RATE_LIMIT", "");
  config.AuthFailureLimit = getEnv("AUTH_FAILURE_LIMIT", "");
  config.TrustedProxies = getEnv("TRUSTED_PROXIES", "");
  config.MetricsToken = getEnv("METRICS_TOKEN", "");
  config.LogFormat = getEnv("LOG_FORMAT", "text");
  if (config.LogFormat != "text" && config.LogFormat != "json") {
    config.Warnings.push_back(fmt::format("Warning: LOG_FORMAT={} is neither text nor json; using text", config.LogFormat));
    config.LogFormat = "text";
  }
  config.ListenAddress = getEnv("LISTEN_ADDRESS", "");
  config.SmtpURL = getEnv("SMTP_URL", "");
  config.SmtpUser = getEnv("SMTP_USER", "");
  config.SmtpPassword = getEnv("SMTP_PASSWORD", "");
  config.SmtpFrom = getEnv("SMTP_FROM", "");
  config.MailDir = getEnv("MAIL_DIR", "");
  return config;
}
