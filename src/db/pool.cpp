/*
 * Hands out and takes back database connections under a count limit. open_ counts every connection
 * the pool answers for, idle, lent or being opened; it rises before a connect and falls whenever
 * one is closed or fails, and waiters on cv_ are woken after each such drop. Close sets closed_,
 * so Acquire refuses and Release closes instead of keeping, then waits for open_ to reach zero.
 */
#include "db/pool.h"

#include <fmt/format.h>

#include "util/metrics.h"

namespace db {
namespace {
// How often a waiting statement looks at its context while every connection is busy.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
}  // namespace

Pool::Pool(DsnConfig cfg, PoolLimits limits) : cfg_(std::move(cfg)), limits_(limits) {}

// Waits zero time for busy connections and drops the status.
Pool::~Pool() { (void)Close(std::chrono::milliseconds(0)); }

bool Pool::Expired(const Connection& conn, Connection::Clock::time_point now) const {
  return now - conn.openedAt >= limits_.maxLifetime;
}

Result<std::unique_ptr<Connection>> Pool::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  bool waited = false;
  while (true) {
    if (closed_) return Fail(ErrorKind::Unavailable, std::string(kDatabaseClosed));

    if (!idle_.empty()) {
      // The back of idle_ holds the most recently used connection.
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      auto now = Connection::Clock::now();
      // Only a connection idle at least pingAfterIdle pays for a ping; fresher ones are handed out
      // without one.
      bool usable = !Expired(*conn, now) && conn->LooksAlive() &&
                    (now - conn->idleSince < limits_.pingAfterIdle || conn->Ping().has_value());
      if (usable) return conn;
      conn.reset();  // closing talks to the server: not under the lock
      lock.lock();
      // The discarded connection frees its slot, so this caller or a waiter may open a new one.
      --open_;
      cv_.notify_all();
      continue;
    }

    if (open_ < limits_.maxOpen) {
      // The slot is taken before connecting unlocked, so concurrent callers together never open
      // more than maxOpen.
      ++open_;
      lock.unlock();
      auto conn = Connection::Open(cfg_);
      if (conn) return conn;
      metrics::Count(metrics::databaseErrors);
      lock.lock();
      --open_;
      cv_.notify_all();
      // A failed connect is not retried here; the error goes back to the caller.
      return std::unexpected(conn.error());
    }

    // Every connection stayed busy until the caller gave up.
    if (ctx.Cancelled()) return Fail(ErrorKind::Unavailable, std::string(kContextCanceled));
    // poolWaits counts each waiting call once, not once per slice.
    if (!waited) metrics::Count(metrics::poolWaits);
    waited = true;
    // Wakes on a release or every 50 ms, since a cancelled context does not signal cv_.
    cv_.wait_for(lock, kWaitSlice);
  }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  if (!conn) return;
  auto now = Connection::Clock::now();
  bool healthy = !conn->Broken() && !Expired(*conn, now);
  std::vector<std::unique_ptr<Connection>> dropped;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the idle list in one step and the count drops by as many.
    if (conn->LeftCluster()) {
      dropped.swap(idle_);
      open_ -= static_cast<int>(dropped.size());
    }
    // A closed pool keeps nothing, so during Close every returned connection lowers open_ toward
    // the zero that Close waits for.
    if (healthy && !closed_ && idle_.size() < limits_.maxIdle) {
      conn->idleSince = now;
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
  }
  cv_.notify_all();
  // Closes a connection that was not kept, outside the lock; a kept one was moved and this does
  // nothing.
  conn.reset();
  dropped.clear();  // closing talks to the server: not under the lock
}

Status Pool::Close(std::chrono::milliseconds wait) {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    // Idle connections leave the count now; only busy ones remain for the wait below.
    open_ -= static_cast<int>(idle.size());
  }
  cv_.notify_all();
  idle.clear();

  std::unique_lock lock(mu_);
  // Release lowers open_ and notifies, so this returns once the last busy connection is back, or
  // fails after wait with the count still out.
  if (!cv_.wait_for(lock, wait, [&] { return open_ == 0; })) {
    return Fail(fmt::format("sql: {} connections still in use", open_));
  }
  return {};
}

int Pool::OpenCount() const {
  std::lock_guard lock(mu_);
  return open_;
}

size_t Pool::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace db
