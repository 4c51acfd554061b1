#include "config/config.h"

#include <cstdlib>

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
  config.AuthRateLimit = getEnv("AUTH_RATE_LIMIT", "");
  config.AuthFailureLimit = getEnv("AUTH_FAILURE_LIMIT", "");
  config.TrustedProxies = getEnv("TRUSTED_PROXIES", "");
  return config;
}
