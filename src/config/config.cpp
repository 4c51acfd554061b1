#include "config/config.h"

#include <cstdlib>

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
  return config;
}
