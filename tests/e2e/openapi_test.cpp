#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "handler/openapi.h"
#include "support/server_suite.h"

namespace {

using testing_support::ServerSuite;

class OpenApi : public ServerSuite<OpenApi> {
 public:
  static constexpr const char* kDatabase = "openapi";

 protected:
  void SetUp() override {
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
  }
};

// The reference is public, JSON, and byte for byte the document compiled in; CORS applies as on
// every route, so a front end on another origin can read it.
TEST_F(OpenApi, ServesTheCompiledDocumentAsJson) {
  auto res = srv_->Get("/openapi.json", {{"Origin", "http://localhost:3000"}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.Header("access-control-allow-origin"), "http://localhost:3000");
  EXPECT_EQ(res.body, std::string(handler::OpenApiDocumentJson()));
  auto document = nlohmann::json::parse(res.body);
  EXPECT_TRUE(document.at("paths").contains("/tools/{resourceId}"));

  // A second request gets the same bytes (the body is built once).
  EXPECT_EQ(srv_->Get("/openapi.json").body, res.body);
}

TEST_F(OpenApi, OtherMethodsAreUnknownRoutes) {
  auto res = srv_->Request("POST", "/openapi.json");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.Json()["message"], "Route not found: POST /openapi.json");
}

}  // namespace
