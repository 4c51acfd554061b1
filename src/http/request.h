#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/context.h"

namespace http {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Where a matched handler runs: on a worker (it may wait on the database), on the I/O thread
// (it answers from memory at once), or on the small executor kept for the readiness probe, so
// that a probe never queues behind catalogue work.
enum class Runs { Worker, Inline, Probe };

// Route ids of requests that matched no route of the table.
inline constexpr int kNoRoute = -1;
inline constexpr int kStaticFileRoute = -2;

// The id an answer carries in X-Request-Id and its log lines; held in place, so that giving a
// request its id costs no allocation.
struct RequestId {
  static constexpr size_t kMaxSize = 128;
  char text[kMaxSize]{};
  size_t size = 0;
  std::string_view View() const { return {text, size}; }
};

// The request as every layer above the HTTP adapter sees it.
class Request {
 public:
  Request() = default;
  Request(std::string method, std::string path, std::string rawQuery, Pairs headers, std::string body,
          std::string remoteAddress = {});

  const std::string& Method() const { return method_; }
  // The decoded URL path, without the query.
  const std::string& Path() const { return path_; }
  const std::string& RawQuery() const { return rawQuery_; }
  // The body as received: the adapter lends its own buffer rather than copying it.
  std::string_view Body() const { return bodyOwner_ ? lentBody_ : std::string_view(body_); }
  // Uses `body`, kept alive by `owner`, in place of a body of the request's own.
  void LendBody(std::shared_ptr<const void> owner, std::string_view body) {
    bodyOwner_ = std::move(owner);
    lentBody_ = body;
    body_.clear();
  }
  const std::string& RemoteAddress() const { return remoteAddress_; }

  // First header of that name (case-insensitive); empty when absent.
  std::string_view Header(std::string_view name) const;
  // Every header of that name, in the order received.
  std::vector<std::string_view> HeaderValues(std::string_view name) const;
  // The media type of Content-Type, lower-cased, parameters after ";" dropped.
  std::string ContentType() const;

  // Path parameters by name (":resourceId" is "resourceId"); empty when absent.
  std::string_view Param(std::string_view name) const;
  void SetParams(Pairs params) { params_ = std::move(params); }

  // Query values, decoded, in order of appearance.
  const Pairs& QueryPairs() const;
  // Hands over pairs already parsed from RawQuery(), so it is not parsed twice.
  void SetQueryPairs(Pairs pairs) { query_ = std::move(pairs); }
  // The first occurrence, or nothing when the key is absent.
  std::optional<std::string> QueryValue(std::string_view key) const;
  // The first occurrence, or "" when the key is absent.
  std::string Query(std::string_view key) const { return QueryValue(key).value_or(""); }
  // Every occurrence of a repeated key, in order.
  std::vector<std::string> QueryAll(std::string_view key) const;
  bool HasQuery(std::string_view key) const { return QueryValue(key).has_value(); }

  // Identity stored by the access middleware; 0 / "" when the route has none.
  int64_t UserID() const { return userID_; }
  const std::string& Username() const { return username_; }
  const std::string& Role() const { return role_; }
  void SetIdentity(int64_t userID, std::string username, std::string role);

  const Context& Ctx() const { return ctx_; }

  // The route the request matched (its row in the route table, or kNoRoute / kStaticFileRoute)
  // and where its handler runs.
  int RouteId() const { return routeId_; }
  Runs RunsOn() const { return runs_; }
  void SetRoute(int id, Runs runs) {
    routeId_ = id;
    runs_ = runs;
  }
  const RequestId& Id() const { return id_; }
  void SetId(const RequestId& id) { id_ = id; }

 private:
  std::string method_;
  std::string path_;
  std::string rawQuery_;
  Pairs headers_;
  std::string body_;
  std::shared_ptr<const void> bodyOwner_;
  std::string_view lentBody_;
  std::string remoteAddress_;
  Pairs params_;
  mutable std::optional<Pairs> query_;
  int64_t userID_ = 0;
  std::string username_;
  std::string role_;
  Context ctx_;
  int routeId_ = kNoRoute;
  Runs runs_ = Runs::Worker;
  RequestId id_;
};

}  // namespace http
