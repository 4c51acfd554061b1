#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.h"
#include "db/dsn.h"
#include "util/context.h"

namespace db {

inline constexpr std::string_view kDatabaseClosed = "sql: database is closed";
inline constexpr std::string_view kContextCanceled = "context canceled";

// The process's connections to the database: opened lazily up to a fixed number, a few kept
// idle for reuse, each retired some minutes after it was opened. The mutex guards only the
// bookkeeping; connecting, pinging and closing happen outside it.
struct PoolLimits {
  int maxOpen = 25;
  size_t maxIdle = 10;
  std::chrono::seconds maxLifetime = std::chrono::minutes(5);
  // Idle longer than this: pinged before it is handed out.
  std::chrono::seconds pingAfterIdle = std::chrono::seconds(30);
};

class Pool {
 public:
  explicit Pool(DsnConfig cfg, PoolLimits limits = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits while every connection is busy, until one is free or `ctx` is cancelled.
  Result<std::unique_ptr<Connection>> Acquire(const Context& ctx);
  // Takes a connection back: kept idle when healthy, young and wanted, closed otherwise. One whose
  // node left the cluster also closes every idle connection: they were opened through the same
  // balancer and may sit on that node, and a new one goes to a node the balancer still trusts.
  void Release(std::unique_ptr<Connection> conn);

  // Runs `fn(Connection&)` -> Outcome<T> on a pooled connection. A statement that failed before
  // it could run (a dead connection, a node out of the cluster) is tried again on another one,
  // twice at most.
  template <typename T, typename Fn>
  Result<T> Run(const Context& ctx, Fn&& fn) {
    for (int attempt = 0;; ++attempt) {
      auto conn = Acquire(ctx);
      if (!conn) return std::unexpected(conn.error());
      Outcome<T> outcome = fn(**conn);
      Release(std::move(*conn));
      if (outcome.result || !outcome.retryable || attempt >= 2) return std::move(outcome.result);
    }
  }

  // Refuses new work, closes idle connections and waits (bounded) for busy ones to come back.
  Status Close(std::chrono::milliseconds wait = std::chrono::seconds(5));

  const DsnConfig& Config() const { return cfg_; }

  // For tests and diagnostics.
  int OpenCount() const;
  size_t IdleCount() const;

 private:
  bool Expired(const Connection& conn, Connection::Clock::time_point now) const;

  const DsnConfig cfg_;
  const PoolLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;  // most recently used at the back
  int open_ = 0;  // idle, busy and being opened
  bool closed_ = false;
};

}  // namespace db
