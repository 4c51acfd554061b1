/*
 * Forwards TCP traffic between a loopback listener on a kernel-chosen port and a fixed target
 * port, using one background thread driven by poll. The constructor binds, listens and starts Run.
 * Cut and the destructor set an atomic flag and write a byte to the self-pipe, so the blocked poll
 * returns and Run sees the flag. Run alone uses the listener and the connection pairs while it
 * runs; other threads touch only the flags and the pipe's write end.
 */
#include "support/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace testing_support {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL makes a write to a closed
// peer return an error instead of raising SIGPIPE.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort) : targetPort_(targetPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  // Binding port 0 lets the kernel pick a free port; getsockname then reads the chosen port back
  // into a.
  socklen_t len = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("tcp relay: cannot listen on loopback");
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay() {
  stop_ = true;
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  if (listener_ >= 0) ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Busy-waits in 5 ms steps until Run has acted on the flag, so when Cut returns the listener is
// closed and new connects are refused.
void TcpRelay::Cut() {
  cut_ = true;
  (void)!::write(wake_[1], "x", 1);
  while (!cutDone_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TcpRelay::Run() {
  std::vector<std::pair<int, int>> links;  // client side, database side
  auto closeAll = [&] {
    for (auto [a, b] : links) {
      ::close(a);
      ::close(b);
    }
    links.clear();
  };
  char buffer[64 << 10];
  while (!stop_) {
    // Closing the listener, rather than just ignoring it, makes the port refuse connections.
    // Setting listener_ to -1 keeps it out of later poll sets and lets the destructor skip it.
    if (cut_ && !cutDone_) {
      closeAll();
      ::close(listener_);
      listener_ = -1;
      cutDone_ = true;
    }
    // Index 0 is always the wake pipe and index 1 is the listener while it is open; after that
    // come two entries per link, in links order. The index arithmetic below depends on this
    // layout.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    for (auto [a, b] : links) {
      fds.push_back({a, POLLIN, 0});
      fds.push_back({b, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // A wake-up only drains the pipe and loops back, so the cut and stop flags are checked before
    // any socket is read.
    if (fds[0].revents != 0) {
      char drain[16];
      (void)!::read(wake_[0], drain, sizeof drain);
      continue;
    }
    size_t first = 1;
    if (listener_ >= 0) {
      first = 2;
      if (fds[1].revents & POLLIN) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = Loopback(targetPort_);
        if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
          links.emplace_back(client, server);
        } else {
          if (client >= 0) ::close(client);
          if (server >= 0) ::close(server);
        }
        // Restarting here rebuilds fds before link entries are read, because links now holds one
        // more pair than fds covers.
        continue;  // the poll set changed
      }
    }
    std::vector<std::pair<int, int>> kept;
    for (size_t i = 0; i < links.size(); ++i) {
      auto [a, b] = links[i];
      bool open = true;
      // Each direction copies at most 64 KiB per pass. A zero or failed read, or a failed write,
      // closes both sockets of the pair, and once one direction fails the other is skipped.
      for (auto [from, to, revents] : {std::tuple{a, b, fds[first + 2 * i].revents},
                                       std::tuple{b, a, fds[first + 2 * i + 1].revents}}) {
        if (!open || revents == 0) continue;
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0 || !WriteAll(to, buffer, static_cast<size_t>(n))) open = false;
      }
      if (open) {
        kept.emplace_back(a, b);
      } else {
        ::close(a);
        ::close(b);
      }
    }
    links = std::move(kept);
  }
  closeAll();
}

}  // namespace testing_support
