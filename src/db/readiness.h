#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "db/connection.h"
#include "db/dsn.h"

namespace db {

// Answers "does the database answer a ping within the limit?" for GET /readyz. It pings on a
// connection and a thread of its own, never the pool's: a pool busy with catalogue work (or a
// worker queue full of it) must not make a healthy database look down, and a hung server must
// not hold up anything but the probe. One ping runs at a time; callers arriving while it runs
// share its answer, and a ping already older than the limit counts as failed at once.
class ReadinessProbe {
 public:
  explicit ReadinessProbe(DsnConfig cfg);
  ~ReadinessProbe();
  ReadinessProbe(const ReadinessProbe&) = delete;
  ReadinessProbe& operator=(const ReadinessProbe&) = delete;

  bool Ready(std::chrono::milliseconds limit);

 private:
  using Clock = std::chrono::steady_clock;
  void Run();

  const DsnConfig cfg_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t requested_ = 0;
  uint64_t done_ = 0;
  Clock::time_point started_{};
  bool lastOk_ = false;
  bool stop_ = false;
  std::unique_ptr<Connection> conn_;  // the probe thread's alone
  std::thread thread_;
};

}  // namespace db
