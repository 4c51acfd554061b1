#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/client_address.h"
#include "http/pipeline.h"
#include "util/error.h"

namespace http {

struct ServerOptions {
  std::string port = "8080";
  // One IP address to listen on; empty for all interfaces.
  std::string address;
  // I/O threads parse requests, run the database-free steps and write answers.
  size_t ioThreads = 2;
  // Workers run handlers (and so every database call), each holding at most one pooled
  // connection. On a small machine more of them than this only adds thread switches and the
  // per-connection memory of more open connections (their cached statements), not throughput:
  // the database does the work either way.
  size_t workerThreads = 16;
  // No body larger than this is ever read; each route's own limit (Router::BodyLimit) applies
  // below it, answered 413 before the body is buffered.
  uint64_t maxBodyBytes = 64ull << 20;
  // Open connections at most; further clients wait in the listen queue.
  size_t maxConnections = 10000;
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
  // An idle kept-alive connection, and a whole request (headers and body), get this long.
  std::chrono::milliseconds readTimeout = std::chrono::seconds(60);
  // Peers whose X-Request-Id is kept and whose X-Forwarded-For names the client in the logs.
  TrustedProxies trustedProxies;
};

// The HTTP server. Only its implementation knows the HTTP library.
class Server final {
 public:
  Server(const Pipeline& pipeline, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds ":port" on all interfaces (or "address:port") and serves until Shutdown. Returns the listener's error
  // when it cannot start or fails later; nothing after a shutdown.
  Status ListenAndServe();

  // Stops accepting, lets in-flight requests finish and closes idle connections. Fails with
  // "context deadline exceeded" when requests are still running at the deadline.
  Status Shutdown(std::chrono::milliseconds deadline);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
