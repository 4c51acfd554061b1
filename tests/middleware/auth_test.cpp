/*
 * Checks the authentication step of the request pipeline. AuthMiddleware reads the Authorization
 * header and verifies it with a TokenSigner. On success it stores the user id, name and role on
 * the request and writes nothing; on refusal it writes a 401 JSON error and returns false.
 * AdminMiddleware then admits only the role "admin", answering 403 otherwise. AccessCheck applies
 * whatever a route's access level asks for. Every token is signed with one fixed secret, so a
 * second signer holding the same secret verifies them.
 */
#include "middleware/auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "http/jwt.h"
#include "support/test_server.h"

namespace {

// Built once on first use and shared by every test, so all tokens come from the same secret.
const TokenSigner& Signer() {
  static const TokenSigner signer{"middleware-test-secret"};
  return signer;
}

http::Request WithAuthorization(const char* value) {
  http::Pairs headers;
  // nullptr leaves the header out altogether, while "" sends it empty; the cases expect the same
  // 401 for both.
  if (value != nullptr) headers.emplace_back("Authorization", value);
  return http::Request("GET", "/users/profile", "", headers, "");
}

// Every refusal body is a JSON object with the message and null data.
std::string ErrorBody(const std::string& message) { return R"({"message":")" + message + R"(","data":null})"; }

TEST(AuthMiddleware, StoresTheIdentityOrAnswers401) {
  auto token = Signer().Generate(12, "alice", "admin");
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
  // The "Bearer " prefix is optional but case-sensitive and removed only once, so a lower-case
  // "bearer " or a doubled prefix leaves text that fails to verify.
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
    bool passed = middleware::AuthMiddleware(Signer(), req, res);
    if (c.status == 0) {
      EXPECT_TRUE(passed);
      // An admitted request gets no response written, which lets the pipeline go on to the
      // handler.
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
  // The role must equal "admin" exactly: a change of case or a trailing blank is refused.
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

// The pipeline's access step: each level asks for exactly what it names, and a refusal answers.
TEST(AccessCheck, AdmitsEachLevelOnWhatItNames) {
  auto user = Signer().Generate(4, "carol", "user");
  auto admin = Signer().Generate(5, "dave", "admin");
  ASSERT_TRUE(user && admin);
  const std::string userBearer = "Bearer " + *user;
  const std::string adminBearer = "Bearer " + *admin;
  // A separate signer with the same secret shows that tokens verify by the secret, not by the
  // signer object.
  const middleware::AccessCheck check(std::make_shared<const TokenSigner>("middleware-test-secret"));

  struct Case {
    http::Access access;
    const char* header;
    int status;  // 0: admitted
  };
  // Public admits even a bad token, and Admin without a header gives 401 rather than 403, because
  // no identity was set to check a role against.
  const Case cases[] = {
      {http::Access::Public, nullptr, 0},         {http::Access::Public, "Bearer x.y.z", 0},
      {http::Access::Token, nullptr, 401},        {http::Access::Token, userBearer.c_str(), 0},
      {http::Access::Admin, nullptr, 401},        {http::Access::Admin, userBearer.c_str(), 403},
      {http::Access::Admin, adminBearer.c_str(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.access)) + " " + (c.header ? c.header : "(none)"));
    auto req = WithAuthorization(c.header);
    http::Response res;
    EXPECT_EQ(check(c.access, req, res), c.status == 0);
    // Written shows whether the check answered the request itself; an admitted request leaves the
    // response untouched.
    EXPECT_EQ(res.Written(), c.status != 0);
    if (c.status != 0) {
      EXPECT_EQ(res.Status(), c.status);
    }
  }
}

}  // namespace
