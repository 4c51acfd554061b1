#pragma once

#include <string>

// The settings, read once from the environment at start-up.
struct Config {
  std::string Port;
  std::string DatabaseURL;
  std::string JWTSecret;
  // Guessing limits of the account routes and the proxies whose X-Forwarded-For is believed;
  // kept as written here, checked where they are used.
  std::string AuthRateLimit;
  std::string AuthFailureLimit;
  std::string TrustedProxies;
};

// The local MySQL server as user root; no password is built in, a deployment that needs one
// sets its own DATABASE_URL.
inline constexpr const char* kDefaultDatabaseURL =
    "root@tcp(127.0.0.1:3306)/tarnvel?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";

// PORT (default "8080"), DATABASE_URL (default above), JWT_SECRET (no default: empty when unset);
// AUTH_RATE_LIMIT, AUTH_FAILURE_LIMIT and TRUSTED_PROXIES (empty when unset).
Config LoadConfig();

// The environment value of key when it is non-empty, else fallback.
std::string getEnv(const std::string& key, const std::string& fallback);
