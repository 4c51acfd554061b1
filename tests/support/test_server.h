#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace testing_support {

// The real tarnvel-server executable, started in a temporary working directory (its own
// ./uploads) on a free loopback port, against the given data-source string.
class TestServer {
 public:
  struct Options {
    std::string dsn;
    std::string jwtSecret = "test-secret-key";
    // Extra environment; a key mapped to nullopt-like "\x01unset" is removed from the environment.
    // AUTH_RATE_LIMIT is "off" unless set here.
    std::map<std::string, std::string> env;
    // Written as .env in the working directory when non-empty.
    std::string dotenv;
    // Wait for "Server is running on port" before returning (false for start-up failure tests).
    bool waitReady = true;
  };

  static std::unique_ptr<TestServer> Start(Options options);
  ~TestServer();  // SIGTERM, then SIGKILL after a few seconds; removes the working directory

  int Port() const { return port_; }
  // The server's process id (for reading /proc/PID/status).
  int Pid() const { return pid_; }
  std::string Url(std::string_view path) const;
  const std::string& WorkDir() const { return workDir_; }

  HttpResponse Get(std::string_view path, const Headers& headers = {}) const;
  HttpResponse Request(std::string_view method, std::string_view path, std::string_view body = {},
                       const Headers& headers = {}) const;
  // JSON body with Content-Type application/json, and a bearer token when non-empty.
  HttpResponse PostJson(std::string_view path, const nlohmann::ordered_json& body,
                        std::string_view token = {}) const;
  HttpResponse Send(std::string_view method, std::string_view path, const nlohmann::ordered_json& body,
                    std::string_view token = {}) const;
  HttpResponse GetAuth(std::string_view path, std::string_view token) const;

  // A valid HS256 token signed with this server's secret.
  std::string Token(int64_t userID, std::string_view username = "user", std::string_view role = "user") const;

  // Sends a signal and waits for exit; returns the exit status (or 128+signal).
  int Stop(int signal = 15, int timeoutSeconds = 15);
  // Waits for the process to exit by itself; -1 on timeout.
  int WaitExit(int timeoutSeconds);
  bool Running() const;

  // Everything the process wrote so far.
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until stderr (or stdout) contains `text`; false on timeout.
  bool WaitForLog(std::string_view text, int timeoutSeconds = 10) const;

 private:
  TestServer() = default;
  Options options_;
  int pid_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;
  std::string workDir_;
};

// Signs an arbitrary header and payload with HMAC of the given algorithm ("HS256", "HS384",
// "HS512"); "none" gives an empty signature. For token tests.
std::string SignToken(const nlohmann::ordered_json& header, const nlohmann::ordered_json& payload,
                      std::string_view secret, std::string_view alg = "HS256");

}  // namespace testing_support
