#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::TestDatabase;
using testing_support::TestServer;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The test client's loopback peer is a trusted proxy, as a reverse proxy in front of the server
// would be.
class Logs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("logs").release();
    if (db_ == nullptr) return;
    json_ = TestServer::Start({.dsn = db_->Dsn(), .env = {{"LOG_FORMAT", "json"}, {"TRUSTED_PROXIES", "127.0.0.1, ::1"}}})
                .release();
  }
  static void TearDownTestSuite() {
    delete json_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  // Every line the server wrote so far on both streams, each parsed as one JSON object.
  static std::vector<Json> JsonLines() {
    std::vector<Json> out;
    for (const auto& stream : {json_->Stdout(), json_->Stderr()}) {
      for (const auto& line : Lines(stream)) {
        Json parsed = Json::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "not a JSON object: " << line;
        if (parsed.is_object()) out.push_back(std::move(parsed));
      }
    }
    return out;
  }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* json_ = nullptr;
};

TEST_F(Logs, JsonLinesCarryTheRequestIdOfTheAnswer) {
  auto res = json_->Get("/tools/42?x=1", {{"X-Forwarded-For", "198.51.100.4"}});
  const std::string id = res.Header("x-request-id");
  ASSERT_FALSE(id.empty());
  // The access line is written once the answer is out, so it may come after the client has it.
  ASSERT_TRUE(json_->WaitForLog("\"message\":\"request\",\"request_id\":\"" + id + "\""));

  bool access = false, system = false;
  for (const auto& line : JsonLines()) {
    EXPECT_TRUE(line.contains("time") && line.contains("level") && line.contains("message")) << line.dump();
    if (line.value("request_id", "") != id) continue;
    if (line["message"] == "request") {
      access = true;
      EXPECT_EQ(line["level"], "info");
      EXPECT_EQ(line["method"], "GET");
      EXPECT_EQ(line["route"], "/tools/:resourceId");
      EXPECT_EQ(line["path"], "/tools/42");
      EXPECT_EQ(line["status"], res.status);
      EXPECT_TRUE(line["duration_ms"].is_number());
      EXPECT_EQ(line["client"], "198.51.100.4");
      EXPECT_TRUE(line["time"].get<std::string>().ends_with("Z"));
    } else if (line["message"] == "[DEBUG] Request: GET /tools/42") {
      system = true;
      EXPECT_EQ(line["level"], "debug");
    }
  }
  EXPECT_TRUE(access) << "access line with the id";
  EXPECT_TRUE(system) << "request line with the id";
  // Lines written outside any request have no id.
  bool startLine = false;
  for (const auto& line : JsonLines()) {
    if (line["message"] == "=== Server starting with updated routes ===") startLine = !line.contains("request_id");
  }
  EXPECT_TRUE(startLine);
}

TEST_F(Logs, RequestIdsComeFromTheProxyOrAreMadeHere) {
  // Kept from a trusted proxy; a value that is not sane is replaced. Every answer carries one,
  // refusals included.
  EXPECT_EQ(json_->Get("/healthz", {{"X-Request-Id", "edge-7f3a"}}).Header("x-request-id"), "edge-7f3a");
  EXPECT_NE(json_->Get("/healthz", {{"X-Request-Id", std::string(129, 'a')}}).Header("x-request-id"),
            std::string(129, 'a'));
  const auto a = json_->Get("/no/such/route");
  const auto b = json_->Request("OPTIONS", "/auth/login", {}, {{"Origin", "http://localhost:3000"}});
  const auto c = json_->Get("/users/profile");
  for (const auto* res : {&a, &b, &c}) EXPECT_FALSE(res->Header("x-request-id").empty()) << res->status;
  EXPECT_NE(a.Header("x-request-id"), c.Header("x-request-id"));
}

// A whole account's life against a server with the default log format: nothing secret the
// client sent or received may show up in any line the server wrote.
TEST_F(Logs, SecretsNeverReachTheLog) {
  auto text = TestServer::Start({.dsn = db_->Dsn()});
  const std::string password = "Pw-first-91c4e";
  const std::string changed = "Pw-second-5d0a7";
  const std::string reset = "Pw-third-e83b2";
  const std::string changeCode = "CHG7Q4ZK2M";
  const std::string resetCode = "RST3W8XP5N";

  auto registered = text->PostJson("/auth/register", {{"username", "secretive"},
                                                      {"email", "secretive@example.com"},
                                                      {"password", password},
                                                      {"email_password", "x"},
                                                      {"certify_password", "x"}});
  ASSERT_EQ(registered.status, 200) << registered.body;
  auto login = text->PostJson("/auth/login", {{"username_or_email", "secretive"}, {"password", password}});
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = login.Json()["JWT token"].get<std::string>();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(text->GetAuth("/users/profile", token).status, 200);
  // A wrong password is logged as a failure, still without the password.
  EXPECT_NE(text->PostJson("/auth/login", {{"username_or_email", "secretive"}, {"password", password + "x"}}).status, 200);

  auto issue = [&](const std::string& code) {
    db_->Exec("INSERT INTO certify_codes (email, code_hash, expires_at, created_at) VALUES "
              "('secretive@example.com', SHA2('" + code + "', 256), DATE_ADD(NOW(), INTERVAL 15 MINUTE), NOW())");
  };
  issue(changeCode);
  auto change = text->PostJson("/users/profile/new_passward",
                               {{"name", "secretive"}, {"email", "secretive@example.com"}, {"new_passward", changed},
                                {"code", changeCode}},
                               token);
  EXPECT_EQ(change.status, 200) << change.body;
  issue(resetCode);
  auto resetAnswer = text->PostJson("/auth/forgot-password", {{"email", "secretive@example.com"},
                                                              {"new_password", reset},
                                                              {"certify_password", resetCode}});
  EXPECT_EQ(resetAnswer.status, 200) << resetAnswer.body;
  auto again = text->PostJson("/auth/login", {{"username_or_email", "secretive@example.com"}, {"password", reset}});
  ASSERT_EQ(again.status, 200) << again.body;
  const std::string token2 = again.Json()["JWT token"].get<std::string>();
  EXPECT_EQ(text->GetAuth("/users/profile", token2).status, 200);

  text->Stop();
  const std::string log = text->Stdout() + text->Stderr();
  ASSERT_NE(log.find("/auth/forgot-password"), std::string::npos) << "the flow was logged at all";
  const std::string tokenSignature = token.substr(token.rfind('.') + 1);
  for (const std::string& secret : {password, changed, reset, changeCode, resetCode, token, token2, tokenSignature}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "\"" << secret << "\" is in the log:\n" << log;
  }
}

// LOG_LEVEL leaves out the lines below it; an unknown value keeps every line and says so.
TEST_F(Logs, LogLevelLeavesOutLessSevereLines) {
  struct Case {
    std::string level;
    bool debug, access, warning;
  };
  // (warn and error would also leave out the start line this harness waits for.)
  for (const Case& c : {Case{"info", false, true, false}, Case{"loud", true, true, true}}) {
    SCOPED_TRACE(c.level);
    auto srv = TestServer::Start({.dsn = db_->Dsn(), .env = {{"LOG_LEVEL", c.level}}});
    EXPECT_EQ(srv->Get("/tools/42").status, 404);
    EXPECT_EQ(srv->Get("/tools/42").status, 404);
    srv->Stop();
    const std::string log = srv->Stdout() + srv->Stderr();
    EXPECT_EQ(log.find("[DEBUG]") != std::string::npos, c.debug) << log;
    EXPECT_EQ(log.find("[HTTP] ") != std::string::npos, c.access) << log;
    // The text access line's columns: status in 3, milliseconds in 10, client in 15, method in 7.
    static const std::regex kAccess(
        R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 404 \| [ 0-9]{5}\d\.\d{3}ms \| [ :.0-9a-f]{15} \| GET     "/tools/42")");
    for (const auto& line : Lines(log)) {
      if (!line.starts_with("[HTTP] ")) continue;
      EXPECT_TRUE(std::regex_match(line, kAccess)) << line;
    }
    EXPECT_EQ(log.find("Warning: LOG_LEVEL=loud") != std::string::npos, c.warning) << log;
    EXPECT_NE(log.find("Server is running on port"), std::string::npos) << log;
  }
}

}  // namespace
