/*
 * Checks that the tool, project and course detail routes tell a missing row apart from an
 * unreachable database. The server is started with a DSN whose database address is rewritten to a
 * local TcpRelay. That lets the test cut the server's database traffic while the database itself
 * keeps running. Before the cut each route answers 404 for id 4242. After relay.Cut() the same
 * requests must answer 500 with a message naming the failed read.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "support/tcp_relay.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::TcpRelay;
using testing_support::TestDatabase;
using testing_support::TestServer;

// The detail routes answer 404 for a row that is not there; a database that cannot be reached
// is a failure of the server, answered 500 with the cause, never "not found".
TEST(DetailOutage, DetailReadsWhileTheDatabaseIsAwayAreNot404) {
  auto db = TestDatabase::Create("outage");
  TARNVEL_REQUIRE_DB(db);
  const auto settings = testing_support::TestDbFromEnv();
  TcpRelay relay(settings.port);
  std::string dsn = db->Dsn();
  const std::string direct = fmt::format("tcp({}:{})", settings.host, settings.port);
  ASSERT_NE(dsn.find(direct), std::string::npos) << dsn;
  // Replaces the first tcp(host:port) text with the relay's local port; the ASSERT above makes
  // sure the text is present.
  dsn.replace(dsn.find(direct), direct.size(), fmt::format("tcp(127.0.0.1:{})", relay.Port()));
  auto srv = TestServer::Start({.dsn = dsn});

  struct Case {
    const char* path;
    const char* notFound;  // the body while the database answers
    const char* failedPrefix;
  };
  const Case cases[] = {
      {"/tools/4242", R"({"message":"Tool not found: tool not found","data":null})", "failed to get tool: Error "},
      {"/projects/4242", R"({"message":"Project not found","data":null})", "failed to get project: Error "},
      {"/course/4242", R"({"message":"Course not found","data":null})", "failed to get course: Error "},
  };
  for (const Case& c : cases) {
    auto res = srv->Get(c.path);
    EXPECT_EQ(res.status, 404) << c.path;
    EXPECT_EQ(res.body, c.notFound) << c.path;
  }

  relay.Cut();
  for (const Case& c : cases) {
    auto res = srv->Get(c.path);
    EXPECT_EQ(res.status, 500) << c.path << " " << res.body;
    auto body = res.Json();
    ASSERT_TRUE(body.is_object()) << res.body;
    EXPECT_TRUE(body["message"].get<std::string>().starts_with(c.failedPrefix)) << res.body;
    EXPECT_TRUE(body["data"].is_null()) << res.body;
  }
  EXPECT_TRUE(srv->WaitForLog("[DEBUG] GetTool error: resourceID=4242, error=failed to get tool: Error "));
}

}  // namespace
