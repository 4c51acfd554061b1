// Request body limits by route, and the connection limits: header time, connection cap, and
// accepting again after file descriptors ran out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace {

using testing_support::TestServer;

constexpr std::string_view kTooLarge = R"({"message":"request body too large","data":null})";

// A raw loopback connection, for what an HTTP client library will not do.
class RawConn {
 public:
  explicit RawConn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConn() { Close(); }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool Ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Send(std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // What arrives within `wait`, until the peer closes or `enough` bytes came.
  std::string Receive(std::chrono::milliseconds wait, size_t enough = SIZE_MAX) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (out.size() < enough) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool PeerClosed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

std::string RawRequest(std::string_view method, std::string_view path, std::string_view body,
                       std::string_view extra = {}) {
  return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extra) +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// A JSON object of exactly `size` bytes: the given members and a padding member.
std::string PaddedJson(std::string members, size_t size) {
  std::string head = "{" + members + (members.empty() ? "" : ",") + "\"pad\":\"";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

class LimitsTest : public testing_support::ServerSuite<LimitsTest> {
 public:
  static constexpr const char* kDatabase = "limits";

 protected:
  void SetUp() override {
    if (!srv_) GTEST_SKIP() << "no test database configured";
  }
};

TEST_F(LimitsTest, BodiesOverTheirRouteLimitAre413AndNothingIsStored) {
  const auto token = srv_->Token(1, "limits");
  db_->Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) "
      "VALUES (1, 'limits', 'limits', 'l@example.com', 'x', 'user', NOW(), NOW())");
  struct Case {
    const char* method;
    const char* path;
    size_t limit;
    std::string members;
    const char* countSql;  // rows that must not grow when the body is refused
  };
  const std::vector<Case> cases = {
      {"POST", "/auth/register", 16 << 10,
       R"("username":"big1","password":"secret1","email":"big1@example.com","certify":"x")",
       "SELECT COUNT(*) FROM users"},
      {"POST", "/auth/login", 16 << 10, R"("username":"limits","password":"wrong")", nullptr},
      {"POST", "/users/profile/new_passward", 16 << 10, R"("password":"x","new_passward":"secret2")", nullptr},
      {"POST", "/tools/1/comments", 1 << 20, R"("content":"hello")", "SELECT COUNT(*) FROM comments"},
      {"POST", "/api/upload/process", 8 << 20, R"("url":"/uploads/a.png")", nullptr},
      {"POST", "/tools/submit", 32 << 20,
       R"("name":"n","link":"https://example.com","description":"d","description_detail":"d","catagory":"c","tags":["t"])",
       "SELECT COUNT(*) FROM tools"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int64_t before = c.countSql ? db_->QueryInt(c.countSql) : 0;
    auto over = srv_->Request(c.method, c.path, PaddedJson(c.members, c.limit + 1),
                              {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}});
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, kTooLarge);
    EXPECT_EQ(over.Header("content-type"), "application/json; charset=utf-8");
    if (c.countSql) {
      EXPECT_EQ(db_->QueryInt(c.countSql), before);
    }
    // At the limit the handler runs, whatever it then answers.
    auto at = srv_->Request(c.method, c.path, PaddedJson(c.members, c.limit),
                            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}});
    EXPECT_NE(at.status, 413);
    EXPECT_NE(at.status, 0);
  }
}

TEST_F(LimitsTest, DrainedBodyKeepsTheConnectionAndOthersCloseIt) {
  // Over the route limit but under the hard one: the body is read and dropped, and the next
  // request on the connection is answered.
  {
    RawConn conn(srv_->Port());
    ASSERT_TRUE(conn.Ok());
    ASSERT_TRUE(conn.Send(RawRequest("POST", "/auth/login", std::string(20 << 10, 'x')) +
                          RawRequest("GET", "/no/such/route", "", "Connection: close\r\n")));
    auto got = conn.Receive(std::chrono::seconds(10));
    EXPECT_EQ(got.find("HTTP/1.1 413"), 0u) << got.substr(0, 200);
    EXPECT_NE(got.find(kTooLarge), std::string::npos);
    EXPECT_NE(got.find("HTTP/1.1 404"), std::string::npos);
  }
  // Past the hard limit, or waiting for a go-ahead: answered at once, then closed.
  for (std::string extra : {"", "Expect: 100-continue\r\n"}) {
    SCOPED_TRACE(extra);
    RawConn conn(srv_->Port());
    ASSERT_TRUE(conn.Ok());
    const uint64_t length = extra.empty() ? (1ull << 30) : (20u << 10);
    ASSERT_TRUE(conn.Send("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                          "Content-Length: " + std::to_string(length) + "\r\n\r\n"));
    auto got = conn.Receive(std::chrono::seconds(10));
    EXPECT_EQ(got.find("HTTP/1.1 413"), 0u) << got.substr(0, 200);
    EXPECT_NE(got.find(kTooLarge), std::string::npos);
    EXPECT_TRUE(conn.PeerClosed());
  }
  // A chunked body is counted as it arrives.
  {
    RawConn conn(srv_->Port());
    ASSERT_TRUE(conn.Ok());
    std::string chunk(8 << 10, 'x');
    std::string msg = "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) msg += "2000\r\n" + chunk + "\r\n";
    conn.Send(msg);
    auto got = conn.Receive(std::chrono::seconds(10));
    EXPECT_EQ(got.find("HTTP/1.1 413"), 0u) << got.substr(0, 200);
    EXPECT_NE(got.find(kTooLarge), std::string::npos);
    EXPECT_TRUE(conn.PeerClosed());
  }
}

TEST(ConnectionLimits, SlowHeadersAreCutOffWhileOthersAreServed) {
  auto db = testing_support::TestDatabase::Create("limits_slow");
  if (!db) GTEST_SKIP() << "no test database configured";
  auto srv = TestServer::Start({.dsn = db->Dsn(), .env = {{"HEADER_TIMEOUT", "1"}}});
  ASSERT_TRUE(srv);
  RawConn slow(srv->Port());
  ASSERT_TRUE(slow.Ok());
  const std::string header = "GET /tools/profile HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(60, 'a');
  size_t sent = 0;
  for (; sent < header.size(); ++sent) {
    if (!slow.Send(header.substr(sent, 1))) break;
    slow.Receive(std::chrono::milliseconds(100));
    if (slow.PeerClosed()) break;
  }
  // Sixty-odd bytes at a tenth of a second each outlast the one-second limit several times over.
  EXPECT_TRUE(slow.PeerClosed());
  EXPECT_LT(sent, header.size());
  EXPECT_EQ(srv->Get("/tools/profile").status, 200);
}

TEST(ConnectionLimits, CapHoldsNewConnectionsUntilOneCloses) {
  auto db = testing_support::TestDatabase::Create("limits_cap");
  if (!db) GTEST_SKIP() << "no test database configured";
  auto srv = TestServer::Start({.dsn = db->Dsn(), .env = {{"MAX_CONNECTIONS", "3"}}});
  ASSERT_TRUE(srv);
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConn>(srv->Port()));
    ASSERT_TRUE(held.back()->Send(RawRequest("GET", "/no/such/route", "")));
    EXPECT_EQ(held.back()->Receive(std::chrono::seconds(5), 12).substr(0, 12), "HTTP/1.1 404");
  }
  RawConn extra(srv->Port());  // waits in the listen queue
  ASSERT_TRUE(extra.Ok());
  ASSERT_TRUE(extra.Send(RawRequest("GET", "/no/such/route", "")));
  EXPECT_EQ(extra.Receive(std::chrono::milliseconds(700)), "");
  held.front()->Close();
  EXPECT_EQ(extra.Receive(std::chrono::seconds(10), 12).substr(0, 12), "HTTP/1.1 404");
}

// Connections arriving together are spread by the kernel over the I/O threads' listeners: between
// them the listeners never serve more than the cap, and every connection left waiting, whichever
// listener it queued at, is served as places free.
TEST(ConnectionLimits, CapHoldsForConnectionsArrivingTogether) {
  auto db = testing_support::TestDatabase::Create("limits_burst");
  if (!db) GTEST_SKIP() << "no test database configured";
  auto srv = TestServer::Start({.dsn = db->Dsn(), .env = {{"MAX_CONNECTIONS", "3"}}});
  ASSERT_TRUE(srv);
  constexpr size_t kCap = 3;
  constexpr size_t kConns = 8;
  std::vector<std::unique_ptr<RawConn>> conns;
  for (size_t i = 0; i < kConns; ++i) {
    conns.push_back(std::make_unique<RawConn>(srv->Port()));
    ASSERT_TRUE(conns.back()->Ok());
  }
  for (auto& conn : conns) ASSERT_TRUE(conn->Send(RawRequest("GET", "/no/such/route", "")));

  // Waits until `want` connections have their answer, then a little longer for any answer too
  // many; answered connections stay open and keep their place.
  std::vector<bool> answered(kConns, false);
  auto answeredCount = [&](size_t want) {
    size_t count = static_cast<size_t>(std::count(answered.begin(), answered.end(), true));
    auto poll = [&](std::chrono::milliseconds wait) {
      for (size_t i = 0; i < kConns; ++i) {
        if (answered[i]) continue;
        auto got = conns[i]->Receive(wait, 12);
        if (got.empty()) continue;
        EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 404");
        answered[i] = true;
        ++count;
      }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count < want && std::chrono::steady_clock::now() < until) poll(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    poll(std::chrono::milliseconds(1));
    return count;
  };
  auto closeAnswered = [&] {
    for (size_t i = 0; i < kConns; ++i)
      if (answered[i]) conns[i]->Close();
  };

  EXPECT_EQ(answeredCount(kCap), kCap);
  closeAnswered();
  EXPECT_EQ(answeredCount(2 * kCap), 2 * kCap);
  closeAnswered();
  EXPECT_EQ(answeredCount(kConns), kConns);
}

}  // namespace
