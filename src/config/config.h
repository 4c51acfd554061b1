#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings, read once from the environment at start-up.
struct Config {
  std::string port;
  std::string databaseURL;
  std::string jwtSecret;
  // Connection limits (MAX_CONNECTIONS, HEADER_TIMEOUT and READ_TIMEOUT in seconds).
  size_t maxConnections = 10000;
  int headerTimeoutSeconds = 10;
  int readTimeoutSeconds = 60;

  // IMAGE_FETCH_ALLOW_PRIVATE: remote images may also be fetched from loopback and private
  // addresses ("1" or "true"; default off).
  bool imageFetchAllowPrivate = false;
  // DB_STATEMENT_TIMEOUT: seconds one database statement may run ("0" for no limit; default 10).
  std::chrono::milliseconds dbStatementTimeout{10'000};
  // Settings that could not be read and were left at their defaults, for the start-up log.
  std::vector<std::string> warnings;

  // Guessing limits of the account routes and the proxies whose X-Forwarded-For is believed;
  // kept as written here, checked where they are used.
  std::string authRateLimit;
  std::string authFailureLimit;
  std::string trustedProxies;
  // METRICS_TOKEN: a bearer value that opens GET /metrics to callers other than loopback and the
  // trusted proxies (empty when unset: none).
  std::string metricsToken;
  // LOG_FORMAT: "text" (the default) or "json", one object per line.
  std::string logFormat = "text";
  // LISTEN_ADDRESS: one IP address to listen on (a server behind a balancer on the same machine
  // listens on loopback only); empty, the default, listens on all interfaces.
  std::string listenAddress;
  // Outgoing mail: the relay (SMTP_URL, with SMTP_USER, SMTP_PASSWORD and the sender SMTP_FROM),
  // or without one the folder MAIL_DIR; kept as written here, checked where they are used.
  std::string smtpURL;
  std::string smtpUser;
  std::string smtpPassword;
  std::string smtpFrom;
  std::string mailDir;
};

// "1" and "true" (any letter case) are on; anything else is off.
bool ParseSwitch(std::string_view value);
// A number of seconds, fractions allowed ("2.5"); nothing when the text is not one.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view value);

// The local MySQL server as user root; no password is built in, a deployment that needs one
// sets its own DATABASE_URL.
inline constexpr const char* kDefaultDatabaseURL =
    "root@tcp(127.0.0.1:3306)/tarnvel?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";

// PORT (default "8080"), DATABASE_URL (default above), JWT_SECRET (no default: empty when unset);
// the connection limits take a positive whole number, anything else keeps the default with a
// warning line.

// AUTH_RATE_LIMIT, AUTH_FAILURE_LIMIT, TRUSTED_PROXIES, METRICS_TOKEN and the mail settings (empty
// when unset).
Config LoadConfig();

// The environment value of key when it is non-empty, else fallback.
std::string GetEnv(const std::string& key, const std::string& fallback);
