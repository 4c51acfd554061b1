#pragma once

#include <atomic>
#include <thread>

namespace testing_support {

// Relays TCP connections from a free loopback port to another loopback port, so a test can cut a
// running server off from its database: Cut() drops every relayed connection and refuses new ones
// from then on, as a database host that went away would.
class TcpRelay {
 public:
  explicit TcpRelay(int targetPort);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int Port() const { return port_; }
  // Returns once every connection is closed and the port refuses connections.
  void Cut();

 private:
  void Run();

  int targetPort_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::atomic<bool> cutDone_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
