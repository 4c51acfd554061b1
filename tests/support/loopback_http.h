#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// A tiny HTTP/1.1 server on 127.0.0.1 that answers each path with a canned reply, for tests of
// outgoing requests. One connection at a time; every answer closes its connection.
class LoopbackHttp {
 public:
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given
    std::string body;
    // Sends "Content-Length: <declaredLength or body size>"; without it the body ends when the
    // connection closes.
    bool declareLength = true;
    std::optional<size_t> declaredLength;

    static Reply Status(int code) {
      Reply r;
      r.status = code;
      return r;
    }
    static Reply Image(std::string bytes, std::string type = "image/png") {
      return Status(200).Header("Content-Type", std::move(type)).Body(std::move(bytes));
    }
    static Reply Redirect(int code, std::string location) { return Status(code).Header("Location", std::move(location)); }

    Reply Header(std::string name, std::string value) && {
      headers.emplace_back(std::move(name), std::move(value));
      return std::move(*this);
    }
    Reply Body(std::string bytes) && {
      body = std::move(bytes);
      return std::move(*this);
    }
    Reply Undeclared() && {
      declareLength = false;
      return std::move(*this);
    }
    Reply Declare(size_t length) && {
      declaredLength = length;
      return std::move(*this);
    }
  };

  static std::unique_ptr<LoopbackHttp> Start();
  ~LoopbackHttp();

  // Unknown paths answer 404 with an empty body.
  void Set(std::string path, Reply reply);
  std::string Url(std::string_view path) const;
  int Port() const { return port_; }

  // Body bytes the server managed to hand to the socket for the last request of that path (a
  // client that hangs up early leaves this short of the body size).
  size_t BodyBytesSent(const std::string& path) const;
  size_t Requests(const std::string& path) const;

 private:
  LoopbackHttp() = default;
  void Serve();
  void Handle(int fd);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, size_t> sent_;
  std::map<std::string, size_t> requests_;
};

// A small valid PNG (1x1, red), for tests that store real pictures.
std::string TinyPng();

}  // namespace testing_support
