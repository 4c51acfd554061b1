/*
 * Checks the server's route table against the live server. Each listed route is requested on a
 * sample path, first without a token and, for admin routes, with an ordinary user's token. The
 * answers must match the access rule the table names. SamplePath turns a pattern with :parameters
 * into a concrete path, as the sample test shows.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/route_table.h"
#include "support/route_paths.h"
#include "support/server_suite.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::SamplePath;
using testing_support::TestDatabase;
using testing_support::ServerSuite;
using testing_support::TestServer;

// Returns the message field only when the body is a JSON object with a string message. Any other
// body, including one that fails to parse, gives an empty string, so callers can compare without
// throwing.
std::string MessageOf(const HttpResponse& res) {
  try {
    auto body = res.Json();
    return body.is_object() && body.contains("message") && body["message"].is_string() ? body["message"].get<std::string>()
                                                                                       : "";
  } catch (const std::exception&) {
    return "";
  }
}

class RouteTable : public ServerSuite<RouteTable> {
 public:
  static constexpr const char* kDatabase = "routes";

 protected:
  void SetUp() override {
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
  }
};

TEST(RouteTableSamples, ParametersBecomeSampleValues) {
  EXPECT_EQ(SamplePath("/users/collection/:resourceType/:resourceId/"), "/users/collection/tool/1/");
  EXPECT_EQ(SamplePath("/course/:courseId/textbooks/:textbookId/download"), "/course/1/textbooks/1/download");
  EXPECT_EQ(SamplePath("/auth/login"), "/auth/login");
}

// Every route of the table answers on its method and path, behind the access rule it names.
TEST_F(RouteTable, EveryRouteIsServedWithItsAccessRule) {
  // A plain user token, used only to show that admin routes refuse non-admins with 403.
  const std::string userToken = srv_->Token(1, "walker", "user");
  for (const auto& route : server::RouteTable()) {
    std::string path = SamplePath(route.path);
    SCOPED_TRACE(std::to_string(route.number) + " " + std::string(route.method) + " " + path);

    auto anonymous = srv_->Request(route.method, path);
    // rfind at position 0 tests for the prefix. A match would mean the request never reached a
    // route.
    EXPECT_NE(MessageOf(anonymous).rfind("Route not found: ", 0), 0u) << "missing route";
    // A public route only has to not ask for a token; its other statuses depend on the route.
    if (route.access == http::Access::Public) {
      EXPECT_NE(anonymous.status, 401) << anonymous.body;
      continue;
    }
    EXPECT_EQ(anonymous.status, 401) << anonymous.body;
    EXPECT_EQ(MessageOf(anonymous), "Authorization header required");

    if (route.access == http::Access::Admin) {
      auto user = srv_->Request(route.method, path, {}, {{"Authorization", "Bearer " + userToken}});
      EXPECT_EQ(user.status, 403) << user.body;
      EXPECT_EQ(MessageOf(user), "Admin access required");
    }
  }
}

}  // namespace
