/*
 * Runs database pings on one background thread, which Ready wakes through two shared counters
 * guarded by mu_. Ready starts a ping only when none is in flight, by raising requested_ and
 * stamping started_. It then waits until done_ reaches that request or until started_ plus the
 * limit passes. Run opens or reopens its own connection, pings, and publishes done_ and lastOk_
 * under the lock. The destructor stops the thread and joins it.
 */
#include "db/readiness.h"

#include "util/log.h"

namespace db {

ReadinessProbe::ReadinessProbe(DsnConfig cfg) : cfg_(std::move(cfg)) {
  thread_ = std::thread([this] { Run(); });
}

ReadinessProbe::~ReadinessProbe() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool ReadinessProbe::Ready(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  const auto now = Clock::now();
  if (done_ == requested_) {
    ++requested_;
    started_ = now;
    cv_.notify_all();
  }
  const uint64_t wanted = requested_;
  const auto deadline = started_ + limit;
  // The predicate compares counters, so a caller woken by another caller's notify keeps waiting
  // for the ping it joined.
  if (!cv_.wait_until(lock, deadline, [&] { return done_ >= wanted; })) return false;
  return lastOk_;
}

void ReadinessProbe::Run() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return stop_ || requested_ != done_; });
    if (stop_) return;
    // The network work runs with the lock released, so new callers can join this ping while it is
    // in flight; the request number is remembered so that done_ records exactly what was served.
    const uint64_t serving = requested_;
    lock.unlock();
    bool ok = false;
    if (!conn_ || conn_->Broken()) {
      conn_.reset();
      auto opened = Connection::Open(cfg_);
      if (opened) {
        conn_ = std::move(*opened);
      } else {
        logx::Line("Readiness check: {}", opened.error().Text());
      }
    }
    if (conn_) {
      auto pinged = conn_->Ping();
      ok = pinged.has_value();
      if (!ok) {
        logx::Line("Readiness check: {}", pinged.error().Text());
        conn_.reset();
      }
    }
    lock.lock();
    done_ = serving;
    lastOk_ = ok;
    cv_.notify_all();
  }
}

}  // namespace db
