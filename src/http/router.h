#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace http {

enum class Access { Public, Token, Admin };

// The request body a route accepts when its table row names no other limit, and the limit for
// requests that match no route at all.
inline constexpr uint64_t kDefaultBodyLimit = 1u << 20;

// Routes by method and path pattern. ":name" matches one segment; at the same place a literal
// segment wins over a parameter.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // `id` names the route to the request metrics and logs (its row in the route table); -1 for none.
  void Add(std::string_view method, std::string_view pattern, Access access, HandlerFunc handler,
           uint64_t maxBody = kDefaultBodyLimit, int id = -1, Runs runs = Runs::Worker);

  struct Match {
    const HandlerFunc* handler = nullptr;
    Access access = Access::Public;
    int id = -1;
    Runs runs = Runs::Worker;
    Pairs params;
  };
  // Nothing when no route has this method and path.
  std::optional<Match> Find(std::string_view method, std::string_view path) const;

  // The largest request body the route of this method and (decoded) path accepts; the default
  // when no route matches. Asked before the body is read.
  uint64_t BodyLimit(std::string_view method, std::string_view path) const;

  // For a path that matches no route: the path with a single trailing slash added or removed
  // when that form has a route for the method.
  std::optional<std::string> RedirectTarget(std::string_view method, std::string_view path) const;

  size_t Size() const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  size_t size_ = 0;
};

// Handlers offered by the handler objects, by operation name ("ToolHandler.GetTools").
class HandlerSet {
 public:
  void Add(std::string operation, HandlerFunc handler) { handlers_[std::move(operation)] = std::move(handler); }
  template <typename H>
  void Add(std::string operation, H* self, void (H::*method)(Request&, Response&)) {
    Add(std::move(operation), [self, method](Request& req, Response& res) { (self->*method)(req, res); });
  }
  const HandlerFunc* Find(std::string_view operation) const {
    auto it = handlers_.find(std::string(operation));
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, HandlerFunc> handlers_;
};

}  // namespace http
