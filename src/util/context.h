#pragma once

#include <atomic>
#include <memory>

// Carried from the handler down to every database call, so that work for a client that has gone,
// or for a server that is shutting down, is abandoned instead of waiting for a connection.
class Context {
 public:
  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  bool Cancelled() const { return cancelled_->load(std::memory_order_relaxed) || ShuttingDown(); }
  void Cancel() const { cancelled_->store(true, std::memory_order_relaxed); }

  // For work that belongs to no request (start-up, the operator tool, tests): never cancelled
  // but by the shutdown.
  static const Context& Detached() {
    static const Context ctx;
    return ctx;
  }

  // Set once when the process starts its graceful shutdown.
  static void BeginShutdown() { shutdown_.store(true, std::memory_order_relaxed); }
  static bool ShuttingDown() { return shutdown_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  static inline std::atomic<bool> shutdown_{false};
};
