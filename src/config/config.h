#pragma once

#include <string>

// The settings, read once from the environment at start-up.
struct Config {
  std::string Port;
  std::string DatabaseURL;
  std::string JWTSecret;
  // Connection limits (MAX_CONNECTIONS, HEADER_TIMEOUT and READ_TIMEOUT in seconds).
  size_t MaxConnections = 10000;
  int HeaderTimeoutSeconds = 10;
  int ReadTimeoutSeconds = 60;
};

// The local MySQL server as user root; no password is built in, a deployment that needs one
// sets its own DATABASE_URL.
inline constexpr const char* kDefaultDatabaseURL =
    "root@tcp(127.0.0.1:3306)/tarnvel?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";

// PORT (default "8080"), DATABASE_URL (default above), JWT_SECRET (no default: empty when unset);
// the connection limits take a positive whole number, anything else keeps the default with a
// warning line.
Config LoadConfig();

// The environment value of key when it is non-empty, else fallback.
std::string getEnv(const std::string& key, const std::string& fallback);
