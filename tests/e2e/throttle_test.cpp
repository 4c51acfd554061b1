#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::TestDatabase;
using testing_support::TestServer;
using Json = nlohmann::ordered_json;

constexpr const char* kTooMany = R"({"message":"too many attempts, try again later","data":null})";

// Short windows so a test can wait one out. The test client sits behind a trusted proxy (the
// loopback peer), so each test speaks for clients of its own through X-Forwarded-For.
class Throttle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("throttle").release();
    if (db_ == nullptr) return;
    srv_ = TestServer::Start({.dsn = db_->Dsn(),
                              .env = {{"AUTH_RATE_LIMIT", "3/3s"},
                                      {"AUTH_FAILURE_LIMIT", "2/4s"},
                                      {"TRUSTED_PROXIES", "127.0.0.1, ::1"}}})
               .release();
  }
  static void TearDownTestSuite() {
    delete srv_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  static HttpResponse Post(const std::string& client, const std::string& path, const Json& body) {
    return srv_->Request("POST", path, body.dump(),
                         {{"Content-Type", "application/json"}, {"X-Forwarded-For", client}});
  }
  static HttpResponse Login(const std::string& client, const std::string& who, const std::string& password) {
    return Post(client, "/auth/login", {{"username_or_email", who}, {"password", password}});
  }

  // A refusal as the contract has it; answers the Retry-After seconds.
  static int ExpectTooMany(const HttpResponse& res) {
    EXPECT_EQ(res.status, 429) << res.body;
    EXPECT_EQ(res.body, kTooMany);
    EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
    const std::string retry = res.Header("retry-after");
    EXPECT_FALSE(retry.empty());
    EXPECT_EQ(retry.find_first_not_of("0123456789"), std::string::npos) << retry;
    return retry.empty() ? 0 : std::stoi(retry);
  }
  static void Sleep(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
};

// Every account route draws on one budget per client; past it 429 with Retry-After, and once that
// time has passed the client is served again. Other clients are not affected.
TEST_F(Throttle, PerClientLimitAndRetryAfter) {
  const std::string client = "198.51.100.10";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login(client, "nobody", "x").status, 401) << i;
  const int retry = ExpectTooMany(Post(client, "/auth/forgot-password",
                                       {{"email", "a@example.com"}, {"new_password", "x"}, {"certify_password", "x"}}));
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(Login("198.51.100.11", "nobody", "x").status, 401);
  // The client's own X-Forwarded-For entries count for nothing: the proxy's right-most one does.
  ExpectTooMany(srv_->Request("POST", "/auth/login", R"({"username_or_email":"nobody","password":"x"})",
                              {{"Content-Type", "application/json"}, {"X-Forwarded-For", "192.0.2.99, " + client}}));
  Sleep(retry);
  EXPECT_EQ(Login(client, "nobody", "x").status, 401);
}

// Wrong passwords hold back the client that made them, for that account only; a right password
// is refused too while the limit lasts, so a guess cannot be confirmed. The owner elsewhere logs in.
TEST_F(Throttle, FailedLoginsPerAccountAndClient) {
  db_->AddUser("alice", "user", "right-pass");
  const std::string guesser = "203.0.113.20";
  EXPECT_EQ(Login(guesser, "alice", "wrong-1").status, 401);
  EXPECT_EQ(Login(guesser, "ALICE", "wrong-2").status, 401) << "another spelling of the same account";
  const int retry = ExpectTooMany(Login(guesser, "alice@example.com", "right-pass"));
  EXPECT_EQ(retry, 2);
  EXPECT_EQ(Login("203.0.113.21", "alice", "right-pass").status, 200);
  Sleep(retry);
  EXPECT_EQ(Login(guesser, "alice", "right-pass").status, 200);
}

// Certify codes are guessed per address too; a refused guess is not even checked.
TEST_F(Throttle, CertifyCodeGuesses) {
  db_->AddUser("carol", "user", "right-pass");
  db_->Exec("INSERT INTO certify_codes (email, code_hash, expires_at, created_at) VALUES "
            "('carol@example.com', SHA2('GOODCODE22', 256), DATE_ADD(NOW(), INTERVAL 15 MINUTE), NOW())");
  const std::string guesser = "203.0.113.30";
  auto reset = [&](const std::string& code) {
    return Post(guesser, "/auth/forgot-password",
                {{"email", "carol@example.com"}, {"new_password", "new-pass"}, {"certify_password", code}});
  };
  EXPECT_EQ(reset("WRONGCODE1").status, 400);
  EXPECT_EQ(reset("WRONGCODE2").status, 400);
  ExpectTooMany(reset("GOODCODE22"));
  EXPECT_EQ(db_->QueryInt("SELECT failed_attempts FROM certify_codes WHERE email = 'carol@example.com'"), 2);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes WHERE used_at IS NOT NULL"), 0);
}

// Requests for a code count against the address asked for, as wrong codes do; another client
// asking for it is not held back.
TEST_F(Throttle, CertifyCodeRequestsPerAddress) {
  const std::string client = "203.0.113.40";
  auto ask = [&](const std::string& who, const std::string& email) {
    return Post(who, "/auth/certify-code", {{"email", email}});
  };
  EXPECT_EQ(ask(client, "henry@example.com").status, 200);
  EXPECT_EQ(ask(client, "HENRY@example.com").status, 200) << "the same address in other letters";
  ExpectTooMany(ask(client, "henry@example.com"));
  EXPECT_EQ(ask("203.0.113.41", "henry@example.com").status, 200);
}

TEST(ThrottleSettings, MalformedSettingsStopTheStart) {
  auto db = TestDatabase::Create("throttle_settings");
  TARNVEL_REQUIRE_DB(db);
  for (auto [key, value] : {std::pair{"AUTH_RATE_LIMIT", "lots"}, std::pair{"AUTH_FAILURE_LIMIT", "off"},
                            std::pair{"TRUSTED_PROXIES", "10.0.0.0/8, proxy.local"}}) {
    auto srv = TestServer::Start({.dsn = db->Dsn(), .env = {{key, value}}, .waitReady = false});
    EXPECT_NE(srv->WaitExit(30), 0) << key;
    EXPECT_NE(srv->Stderr().find(std::string("Invalid setting ") + key), std::string::npos) << srv->Stderr();
  }
}

}  // namespace
