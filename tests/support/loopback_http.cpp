/*
 * A one-thread HTTP server on the loopback interface that answers tests with canned replies. Start
 * binds a port chosen by the kernel, opens a wake pipe and runs Serve on a thread. Serve waits on
 * the listening socket and the pipe and handles one connection at a time. The destructor writes to
 * the pipe, joins the thread and closes the descriptors. Set registers a reply per exact request
 * target, and Handle counts requests and records the body bytes sent, all under mu_, so tests can
 * read Requests and BodyBytesSent from their own thread.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    // Any status not listed gets a generic phrase; only the number varies.
    default: return "Status";
  }
}

// Writes everything it can; returns how many bytes went out before the peer went away.
size_t SendAll(int fd, std::string_view data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return or an error other than EINTR ends the loop, and the caller compares the count
    // with what it meant to send.
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

}  // namespace

std::unique_ptr<LoopbackHttp> LoopbackHttp::Start() {
  std::unique_ptr<LoopbackHttp> server(new LoopbackHttp());
  server->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listenFd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(server->listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(server->listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(server->listenFd_, 16) != 0) {
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(server->listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  server->port_ = ntohs(addr.sin_port);
  if (::pipe2(server->wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The thread keeps a raw pointer, which is valid because the destructor joins the thread before
  // the object goes away.
  server->thread_ = std::thread([s = server.get()] { s->Serve(); });
  return server;
}

LoopbackHttp::~LoopbackHttp() {
  // One byte makes poll report the read end so Serve returns; the (void)! discards write's result.
  if (wakeFds_[1] >= 0) (void)!::write(wakeFds_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void LoopbackHttp::Set(std::string path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[std::move(path)] = std::move(reply);
}

std::string LoopbackHttp::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

size_t LoopbackHttp::BodyBytesSent(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = sent_.find(path);
  return it == sent_.end() ? 0 : it->second;
}

size_t LoopbackHttp::Requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void LoopbackHttp::Serve() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before accept, so a stop wins even with a connection waiting.
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void LoopbackHttp::Handle(int fd) {
  std::string request;
  char buf[4096];
  // Reads only up to the end of the headers, capped at 64 KiB; any request body is left unread.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    // Five seconds without data abandons the connection.
    if (::poll(&p, 1, 5000) <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  // "GET /path HTTP/1.1"
  size_t sp1 = request.find(' ');
  size_t sp2 = request.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1", so the query takes part in matching replies.
  std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);

  Reply reply;
  {
    std::lock_guard lock(mu_);
    // Counted before the lookup, so requests for unregistered targets are counted too.
    ++requests_[target];
    auto it = replies_.find(target);
    if (it != replies_.end()) {
      reply = it->second;
    } else {
      reply.status = 404;
    }
  }

  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // declaredLength can differ from the real body size; without declareLength no length is sent and
  // the body ends when the connection closes.
  if (reply.declareLength) {
    head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  // A head that did not fully go out leaves sent_ unchanged for this target.
  if (SendAll(fd, head) < head.size()) return;
  // The body count is stored even when the peer left early, and shutting down the write side lets
  // a client reading to end of stream see where the body ends.
  size_t sent = SendAll(fd, reply.body);
  ::shutdown(fd, SHUT_WR);
  {
    std::lock_guard lock(mu_);
    sent_[target] = sent;
  }
}

std::string TinyPng() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
      0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
      0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
      0x44, 0xae, 0x42, 0x60, 0x82};
  // sizeof counts every byte of the array, which has no terminator, and the string constructor
  // keeps any zero bytes.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace testing_support
