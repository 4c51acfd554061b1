#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace http {

enum class Access { Public, Token, Admin };

// The request body a route accepts when its table row names no other limit, and the limit for
// requests that match no route at all.
inline constexpr uint64_t kDefaultBodyLimit = 1u << 20;

// A route's handler: a function and the object it runs on, both fixed when the server is wired.
// Calling it is one indirect call; nothing is looked up, copied or allocated per request.
class Handler {
 public:
  constexpr Handler() = default;

  // The member function M of `self`, which must outlive every request.
  template <auto M, typename H>
    requires std::is_invocable_v<decltype(M), H&, Request&, Response&>
  static constexpr Handler Member(H& self) {
    return Handler(&self, &CallMember<M, H>);
  }
  // A function that needs no object.
  template <void (*F)(Request&, Response&)>
  static constexpr Handler Function() {
    return Handler(nullptr, &CallFunction<F>);
  }

  void operator()(Request& req, Response& res) const { entry_(self_, req, res); }
  explicit operator bool() const { return entry_ != nullptr; }

 private:
  using Entry = void (*)(void* self, Request& req, Response& res);
  constexpr Handler(void* self, Entry entry) : self_(self), entry_(entry) {}

  template <auto M, typename H>
  static void CallMember(void* self, Request& req, Response& res) {
    (static_cast<H*>(self)->*M)(req, res);
  }
  template <void (*F)(Request&, Response&)>
  static void CallFunction(void*, Request& req, Response& res) {
    F(req, res);
  }

  void* self_ = nullptr;
  Entry entry_ = nullptr;
};

// The name the HTTP adapter knows a handler by.
using HandlerFunc = Handler;

// Routes by method and path pattern. ":name" matches one segment; at the same place a literal
// segment wins over a parameter.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // `id` names the route to the request metrics and logs (its row in the route table); -1 for none.
  void Add(std::string_view method, std::string_view pattern, Access access, Handler handler,
           uint64_t maxBody = kDefaultBodyLimit, int id = -1, Runs runs = Runs::Worker);

  struct Match {
    const Handler* handler = nullptr;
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

}  // namespace http
