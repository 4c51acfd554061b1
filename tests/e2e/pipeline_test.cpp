/*
 * Drives a live server through its request pipeline from outside: CORS preflight and origin
 * echoing, unknown-route answers, trailing-slash redirects, the token check, and the uploads file
 * handler with ranges, conditional requests and path containment. PipelineTest shares one database
 * and one server across its tests, so files written under uploads persist between them.
 * StartupTest creates a database per test and starts its own server processes. It uses them to
 * watch startup failures (no token key, no database, a taken port), the port taken from a dotenv
 * file, and shutdown on signals with its deadline.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::TestDatabase;
using testing_support::TestServer;

// These headers are expected on every pipeline answer whatever the origin. Only
// access-control-allow-origin varies, and it is checked on its own.
constexpr const char* kFixedCorsHeaders[][2] = {
    {"access-control-allow-credentials", "true"},
    {"access-control-allow-headers",
     "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, Cache-Control, "
     "X-Requested-With"},
    {"access-control-allow-methods", "POST, OPTIONS, GET, PUT, DELETE"},
    {"access-control-expose-headers", "Content-Length, Content-Type"},
};

// Comparison is by exact text, so a reordered method or header list fails.
void ExpectFixedCors(const testing_support::HttpResponse& r) {
  for (const auto& h : kFixedCorsHeaders) EXPECT_EQ(r.Header(h[0]), h[1]) << h[0];
}

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("pipeline").release();
    // The server is started only when the database exists. SetUp's skip on a null db_ keeps every
    // test from reaching a null server_.
    if (db_) server_ = TestServer::Start({.dsn = db_->Dsn()}).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete db_;
  }
  void SetUp() override {
    if (!db_) GTEST_SKIP() << "no test database configured";
  }
  // Files written here are what the /uploads/ routes serve.
  static std::string Uploads() { return server_->WorkDir() + "/uploads"; }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* server_ = nullptr;
};

TEST_F(PipelineTest, PreflightOnAnyPathAnswers204WithCors) {
  // A path with no route still gets 204, which shows preflight is answered before routing.
  for (const char* path : {"/auth/login", "/anything/at/all"}) {
    auto r = server_->Request("OPTIONS", path, {}, {{"Origin", "http://localhost:3000"}});
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.Header("access-control-allow-origin"), "http://localhost:3000");
    ExpectFixedCors(r);
  }
}

TEST_F(PipelineTest, OnlyListedOriginsAreEchoed) {
  // Only the listed schemes, host spellings and ports pass. https, a trailing slash, another port,
  // or an upper-case host are all refused, so the match is on the exact origin text.
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"http://localhost:3000", true},   {"http://127.0.0.1:3000", true}, {"http://localhost:3001", true},
      {"http://127.0.0.1:3001", true},   {"http://localhost:3002", false}, {"https://localhost:3000", false},
      {"http://localhost:3000/", false}, {"http://LOCALHOST:3000", false},
  };
  for (const auto& c : cases) {
    auto r = server_->Get("/nope", {{"Origin", c.origin}});
    // A refused origin gets no allow-origin header at all, yet the fixed CORS headers still go
    // out.
    EXPECT_EQ(r.HasHeader("access-control-allow-origin"), c.allowed) << c.origin;
    if (c.allowed) {
      EXPECT_EQ(r.Header("access-control-allow-origin"), c.origin);
    }
    ExpectFixedCors(r);
  }
}

TEST_F(PipelineTest, UnknownRoutesAnswer404WithTheMethodAndPath) {
  struct Case {
    const char* method;
    const char* path;
  } cases[] = {{"GET", "/nope"}, {"PUT", "/auth/login"}, {"POST", "/tools/profile"}, {"HEAD", "/tools/profile"}};
  for (const auto& c : cases) {
    auto r = server_->Request(c.method, c.path);
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path;
    // HEAD answers carry no body, so for HEAD only the status and headers are compared.
    if (std::string_view(c.method) != "HEAD") {
      EXPECT_EQ(r.body, std::string(R"({"message":"Route not found: )") + c.method + " " + c.path + R"(","data":null})");
    }
    EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
    ExpectFixedCors(r);
  }
  // Every request is logged on entry, and an unmatched one again with its method and path.
  EXPECT_TRUE(server_->WaitForLog("[DEBUG] Request: GET /nope"));
  EXPECT_TRUE(server_->WaitForLog("[DEBUG] NoRoute: Method=PUT, Path=/auth/login"));
}

TEST_F(PipelineTest, TrailingSlashRedirectsSkipThePipeline) {
  // The redirect drops the slash and keeps the query. The missing credentials header shows it is
  // sent before the CORS step runs.
  auto get = server_->Get("/course/?page=2", {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.Header("location"), "/course?page=2");
  EXPECT_FALSE(get.HasHeader("access-control-allow-credentials"));

  // The page's link carries the client's text escaped, so it cannot become markup.
  auto html = server_->Get("/course/?a=1&b=\"><script>x</script>");
  EXPECT_EQ(html.status, 301);
  // Worked example: & becomes &amp;, the double quote becomes &#34;, and the angle brackets become
  // &gt; and &lt;, so the text cannot close the href attribute.
  EXPECT_EQ(html.body, "<a href=\"/course?a=1&amp;b=&#34;&gt;&lt;script&gt;x&lt;/script&gt;\">Moved Permanently</a>.\n\n");

  // A DELETE without the slash is redirected the other way, to add it. 307 makes the client repeat
  // the same method.
  auto del = server_->Request("DELETE", "/users/collection/tool/3");
  EXPECT_EQ(del.status, 307);
  EXPECT_EQ(del.Header("location"), "/users/collection/tool/3/");
}

TEST_F(PipelineTest, TokenRoutesRefuseMissingTokensWithCorsHeaders) {
  // The allowed origin is echoed on a 401, so CORS headers are added before the token check
  // refuses.
  auto r = server_->Get("/users/profile", {{"Origin", "http://localhost:3001"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"message":"Authorization header required","data":null})");
  EXPECT_EQ(r.Header("access-control-allow-origin"), "http://localhost:3001");
}

TEST_F(PipelineTest, ServesUploadedFilesWithRangesAndConditionalRequests) {
  std::filesystem::create_directories(Uploads() + "/images/2026/12");
  // The content is 8 signature bytes plus 16 characters, 24 bytes in all. Every size and offset in
  // the range cases below comes from this length.
  const std::string content = "\x89PNG\r\n\x1a\n0123456789abcdef";
  std::ofstream(Uploads() + "/images/2026/12/pic.png", std::ios::binary) << content;
  // This file has no extension, so the image/gif answer below shows its type is read from the
  // bytes.
  std::ofstream(Uploads() + "/images/2026/12/blob", std::ios::binary) << "GIF89a......";

  auto whole = server_->Get("/uploads/images/2026/12/pic.png");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content);
  EXPECT_EQ(whole.Header("content-type"), "image/png");
  EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
  ASSERT_FALSE(whole.Header("last-modified").empty());
  ExpectFixedCors(whole);

  EXPECT_EQ(server_->Get("/uploads/images/2026/12/blob").Header("content-type"), "image/gif");

  // Files past the size written with their headers go out through sendfile, ranges included.
  std::string big(200000, '\0');
  // Fills 200000 bytes with a repeating alphabet, so a misplaced range returns a visibly different
  // slice.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::ofstream(Uploads() + "/images/2026/12/big.txt", std::ios::binary) << big;
  EXPECT_EQ(server_->Get("/uploads/images/2026/12/big.txt").body, big);
  // Bytes 150000 through 150009 are inclusive, exactly 10 bytes.
  auto tail = server_->Get("/uploads/images/2026/12/big.txt", {{"Range", "bytes=150000-150009"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, big.substr(150000, 10));

  auto head = server_->Request("HEAD", "/uploads/images/2026/12/pic.png");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the full length of 24 with an empty body.
  EXPECT_EQ(head.Header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(head.body, "");

  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* contentRange;
  } cases[] = {
      {"bytes=8-11", 206, "0123", "bytes 8-11/24"},
      {"bytes=20-", 206, "cdef", "bytes 20-23/24"},
      {"bytes=-3", 206, "def", "bytes 21-23/24"},
      {"bytes=20-999", 206, "cdef", "bytes 20-23/24"},
      {"bytes=24-", 416, "", "bytes */24"},
      {"bytes=5-2", 416, "", "bytes */24"},
  };
  for (const auto& c : cases) {
    auto r = server_->Get("/uploads/images/2026/12/pic.png", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r.body, c.body) << c.range;
    }
    EXPECT_EQ(r.Header("content-range"), c.contentRange) << c.range;
  }

  // Sending back the server's own Last-Modified gives 304, while an older date gives the whole
  // file.
  auto notModified = server_->Get("/uploads/images/2026/12/pic.png", {{"If-Modified-Since", whole.Header("last-modified")}});
  EXPECT_EQ(notModified.status, 304);
  EXPECT_EQ(notModified.body, "");
  auto modified = server_->Get("/uploads/images/2026/12/pic.png", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
  EXPECT_EQ(modified.status, 200);
}

TEST_F(PipelineTest, NothingOutsideTheUploadsDirectoryIsServed) {
  std::filesystem::create_directories(Uploads() + "/dir");
  // secret.txt sits next to the uploads folder, not inside it. The symlink below points at it from
  // inside.
  std::ofstream(server_->WorkDir() + "/secret.txt") << "secret";
  std::error_code ec;
  std::filesystem::create_symlink(server_->WorkDir() + "/secret.txt", Uploads() + "/link.txt", ec);
  // Covers literal and percent-encoded dot segments in either case, an encoded slash, a symlink
  // leading out, a folder with and without a slash, and a missing file. Each must answer as an
  // unknown route.
  for (const char* path : {"/uploads/../secret.txt", "/uploads/%2e%2e/secret.txt", "/uploads/dir/%2E%2E/../secret.txt",
                           "/uploads/link.txt", "/uploads/dir", "/uploads/dir/", "/uploads/missing.png",
                           "/uploads/..%2fsecret.txt"}) {
    auto r = server_->Get(path);
    EXPECT_EQ(r.status, 404) << path;
    // Searching for secret followed by a quote keeps the path in the message (secret.txt) from
    // counting as a match.
    EXPECT_EQ(r.body.find("secret\""), std::string::npos) << path;
    EXPECT_NE(r.body.find("Route not found: GET /uploads/"), std::string::npos) << path << ": " << r.body;
  }
  // A FIFO is not a file to serve, and opening it must not wait for a writer.
  ASSERT_EQ(::mkfifo((Uploads() + "/dir/pipe").c_str(), 0644), 0);
  auto pipe = server_->Get("/uploads/dir/pipe");
  // A 404 shows the node's type is checked, not only that it resolves inside the folder.
  EXPECT_EQ(pipe.status, 404);
  // A link that stays inside the folder is followed.
  std::ofstream(Uploads() + "/dir/inner.txt") << "inside";
  // The relative target climbs out of dir and back in, so only the resolved path decides
  // containment.
  std::filesystem::create_symlink("../dir/inner.txt", Uploads() + "/dir/alias.txt", ec);
  ASSERT_FALSE(ec) << ec.message();
  auto alias = server_->Get("/uploads/dir/alias.txt");
  EXPECT_EQ(alias.status, 200);
  EXPECT_EQ(alias.body, "inside");
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created per test, so each server started here sees its own database.
    db_ = TestDatabase::Create("startup");
    if (!db_) GTEST_SKIP() << "no test database configured";
  }
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(StartupTest, RefusesToStartWithoutATokenKey) {
  // Both values must stop startup with exit code 1. The process must name JWT_SECRET and exit
  // before printing its starting line.
  for (const char* secret : {"", "\x01unset"}) {
    // waitReady is false because the process is expected to exit rather than serve.
    auto server = TestServer::Start({.dsn = db_->Dsn(), .env = {{"JWT_SECRET", secret}}, .waitReady = false});
    EXPECT_EQ(server->WaitExit(30), 1);
    EXPECT_NE(server->Stderr().find("JWT_SECRET"), std::string::npos);
    EXPECT_EQ(server->Stderr().find("Server starting on port"), std::string::npos);
  }
}

TEST_F(StartupTest, UnreachableDatabaseStopsTheProcess) {
  // No server is expected on loopback port 1, so the database ping fails.
  auto server = TestServer::Start(
      {.dsn = "nobody:x@tcp(127.0.0.1:1)/tarnvel?parseTime=true&loc=Local", .waitReady = false});
  EXPECT_EQ(server->WaitExit(30), 1);
  // The test pins the exact text, with no space after the first colon between the two error
  // prefixes.
  EXPECT_NE(server->Stderr().find("Failed to connect to database:failed to ping database: "), std::string::npos)
      << server->Stderr();
}

TEST_F(StartupTest, PortInUseFailsAfterTheListenerCheck) {
  // Binds an IPv6 wildcard socket to port 0 so the kernel picks a free port. It is read back with
  // getsockname and handed to the server while still in use.
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin6_port));

  // With the port already taken, the server must fail and exit with code 1.
  auto server = TestServer::Start({.dsn = db_->Dsn(), .env = {{"PORT", port}}, .waitReady = false});
  EXPECT_EQ(server->WaitExit(30), 1);
  auto log = server->Stderr();
  EXPECT_NE(log.find("Server error: "), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to start server: "), std::string::npos) << log;
  // The running line must be absent, so the failure is reported before the server announces it is
  // running.
  EXPECT_EQ(log.find("Server is running on port"), std::string::npos) << log;
  ::close(fd);
}

TEST_F(StartupTest, PortComesFromDotEnvUnlessTheEnvironmentHasIt) {
  // The dotenv text supplies PORT=0. The log naming port 0 shows the file's value reached the
  // server.
  auto server = TestServer::Start({.dsn = db_->Dsn(), .env = {{"PORT", "\x01unset"}}, .dotenv = "PORT=0\n", .waitReady = true});
  EXPECT_TRUE(server->WaitForLog("Server is running on port 0"));
}

TEST_F(StartupTest, SignalsShutDownGracefully) {
  struct Case {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "interrupt"}, {SIGTERM, "terminated"}};
  for (const auto& c : cases) {
    auto server = TestServer::Start({.dsn = db_->Dsn()});
    // Exit code 0 marks a clean shutdown after the signal.
    EXPECT_EQ(server->Stop(c.signal, 30), 0);
    auto log = server->Stderr();
    const std::string lines[] = {"=== Server starting with updated routes ===",
                                 "Server starting on port ",
                                 "Server is running on port " + std::to_string(server->Port()),
                                 "Press Ctrl+C to stop the server",
                                 std::string("Received signal: ") + c.name,
                                 "Shutting down server...",
                                 "Server exited",
                                 "Database connection closed"};
    // Each line is searched from where the previous one was found, so the log must hold them in
    // this order.
    size_t at = 0;
    for (const auto& line : lines) {
      auto found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << log;
      at = found;
    }
  }
}

TEST_F(StartupTest, ARequestStillRunningAtTheDeadlineForcesTheExit) {
  auto server = TestServer::Start({.dsn = db_->Dsn()});
  // A table lock held here keeps the listing waiting inside the database.
  db_->Exec("LOCK TABLES tools WRITE");
  auto pending = std::async(std::launch::async, [&] { return server->Get("/tools/profile"); });
  // Gives the request time to reach the database before the stop is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Exit code 1 shows the shutdown deadline passed with the request still running.
  EXPECT_EQ(server->Stop(SIGINT, 30), 1);
  // Releases the lock so the blocked query can finish.
  db_->Exec("UNLOCK TABLES");
  EXPECT_NE(server->Stderr().find("Server forced to shutdown:context deadline exceeded"), std::string::npos)
      << server->Stderr();
  // Waits for the client thread, whose lambda holds server by reference, before server goes out of
  // scope.
  pending.wait();
}

}  // namespace
