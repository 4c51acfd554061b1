#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "http/router.h"

namespace handler {
class AdminHandler;
class AuthHandler;
class CourseHandler;
class EngagementHandler;
class OperationsHandler;
class ProjectHandler;
class ToolHandler;
class UploadHandler;
class UserHandler;
}  // namespace handler

namespace server {

// Request body limits by kind of route. Image references may arrive as data URLs: a picture at
// the 5 MiB image limit is about 6.7 MiB of base64 text.
inline constexpr uint64_t kAccountBodyLimit = 16u << 10;  // sign-in, registration, reset, credentials
inline constexpr uint64_t kJsonBodyLimit = http::kDefaultBodyLimit;  // every other JSON route: 1 MiB
inline constexpr uint64_t kOneImageBodyLimit = 8u << 20;
inline constexpr uint64_t kTwoImagesBodyLimit = 16u << 20;
inline constexpr uint64_t kImageListBodyLimit = 32u << 20;  // four pictures at the limit, or more smaller ones
inline constexpr uint64_t kUploadBodyLimit = 64u << 20;  // multipart file uploads

// The kinds of object the engagement handler is bound for, one instance each.
enum class Engaged : size_t { Tool, Course, Project, Count };
using EngagementHandlers = std::array<handler::EngagementHandler*, static_cast<size_t>(Engaged::Count)>;

// The handler objects the routes run on, built by the wiring and kept for the life of the
// server. A row finds its object by the class of its member function, and an engagement row by
// its kind as well.
using Handlers = std::tuple<handler::AuthHandler*, handler::UserHandler*, handler::ToolHandler*,
                            handler::CourseHandler*, handler::ProjectHandler*, handler::AdminHandler*,
                            handler::UploadHandler*, handler::OperationsHandler*, EngagementHandlers>;

// Makes a row's handler once the objects exist.
using HandlerBinding = http::Handler (*)(const Handlers& handlers);

template <typename F>
struct HandlerClass {};
template <typename H>
struct HandlerClass<void (H::*)(http::Request&, http::Response&)> {
  using type = H;
};

template <auto F, Engaged... Kind>
http::Handler BindHandler(const Handlers& handlers) {
  if constexpr (sizeof...(Kind) != 0) {
    static_assert(sizeof...(Kind) == 1 && ((Kind != Engaged::Count) && ...));
    using H = typename HandlerClass<decltype(F)>::type;
    static_assert(std::is_same_v<H, handler::EngagementHandler>, "only engagement rows name a kind");
    return http::Handler::Member<F>(*std::get<EngagementHandlers>(handlers)[static_cast<size_t>((Kind, ...))]);
  } else if constexpr (std::is_member_function_pointer_v<decltype(F)>) {
    using H = typename HandlerClass<decltype(F)>::type;
    return http::Handler::Member<F>(*std::get<H*>(handlers));
  } else {
    return http::Handler::Function<F>();
  }
}

// A row's handler: a member function of one of the handler objects (On<&ToolHandler::GetTool>),
// of the engagement handler of one kind (On<&handler::EngagementHandler::Like, Engaged::Tool>),
// or a function that needs none. A name that does not exist does not compile.
template <auto F, Engaged... Kind>
inline constexpr HandlerBinding On = &BindHandler<F, Kind...>;

// One row of the public HTTP surface: number, method, path exactly as registered (the final "/"
// of the collection removal and the "statu" segment included), handler and access rule.
struct RouteSpec {
  int number;
  std::string_view method;
  std::string_view path;
  HandlerBinding handler;
  http::Access access;
  uint64_t maxBody = kJsonBodyLimit;
  http::Runs runs = http::Runs::Worker;
};

inline constexpr size_t kRouteCount = 73;

const std::array<RouteSpec, kRouteCount>& RouteTable();

// Every row of the table, on the given objects; a route's id is its row.
http::Router MakeRouter(const Handlers& handlers);

}  // namespace server
