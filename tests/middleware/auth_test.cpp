#include "middleware/auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/test_server.h"
#include "util/jwt.h"

namespace {

// Set before the first token call, which reads the key once.
const bool kSecretSet = [] {
  ::setenv("JWT_SECRET", "middleware-test-secret", 0);
  return true;
}();

http::Request WithAuthorization(const char* value) {
  http::Pairs headers;
  if (value != nullptr) headers.emplace_back("Authorization", value);
  return http::Request("GET", "/users/profile", "", headers, "");
}

std::string ErrorBody(const std::string& message) { return R"({"message":")" + message + R"(","data":null})"; }

TEST(AuthMiddleware, StoresTheIdentityOrAnswers401) {
  (void)kSecretSet;
  auto token = GenerateToken(12, "alice", "admin");
  ASSERT_TRUE(token) << token.error().Text();
  const std::string bearer = "Bearer " + *token;
  const std::string lower = "bearer " + *token;
  const std::string doubled = "Bearer Bearer " + *token;

  struct Case {
    const char* name;
    const char* header;
    int status;  // 0: passed on
    std::string message;
  };
  const Case cases[] = {
      {"absent", nullptr, 401, "Authorization header required"},
      {"empty", "", 401, "Authorization header required"},
      {"Bearer prefix", bearer.c_str(), 0, ""},
      {"bare token", token->c_str(), 0, ""},
      {"lower-case prefix", lower.c_str(), 401, "Invalid token"},
      {"prefix twice", doubled.c_str(), 401, "Invalid token"},
      {"Bearer alone", "Bearer ", 401, "Invalid token"},
      {"not a token", "Bearer x.y.z", 401, "Invalid token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = WithAuthorization(c.header);
    http::Response res;
    bool passed = middleware::AuthMiddleware(req, res);
    if (c.status == 0) {
      EXPECT_TRUE(passed);
      EXPECT_FALSE(res.Written());
      EXPECT_EQ(req.UserID(), 12);
      EXPECT_EQ(req.Username(), "alice");
      EXPECT_EQ(req.Role(), "admin");
    } else {
      EXPECT_FALSE(passed);
      EXPECT_EQ(res.Status(), c.status);
      EXPECT_EQ(res.Body(), ErrorBody(c.message));
      EXPECT_EQ(req.UserID(), 0);
    }
  }
}

TEST(AdminMiddleware, AdmitsOnlyTheExactAdminRole) {
  struct Case {
    const char* role;
    bool admitted;
  };
  const Case cases[] = {{"admin", true}, {"Admin", false}, {"user", false}, {"", false}, {"admin ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    http::Request req;
    req.SetIdentity(3, "bob", c.role);
    http::Response res;
    EXPECT_EQ(middleware::AdminMiddleware(req, res), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(res.Status(), 403);
      EXPECT_EQ(res.Body(), ErrorBody("Admin access required"));
    }
  }
}

}  // namespace
