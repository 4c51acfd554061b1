#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_db.h"
#include "support/test_server.h"

// The Debian interpreter, which has the Selenium bindings (the build names it; a python3 earlier
// in PATH may not have them).
#ifndef TARNVEL_PYTHON3_BIN
#define TARNVEL_PYTHON3_BIN "/usr/bin/python3"
#endif

namespace {

using testing_support::TestDatabase;
using testing_support::TestServer;

// A real browser on another origin uses the API as a front end would (tests/browser): the server
// and database are the usual test ones, the browser side is driven by browser_check.py.
TEST(Browser, AFrontEndOnAnotherOriginRegistersLogsInAndLikes) {
  auto db = TestDatabase::Create("browser");
  TARNVEL_REQUIRE_DB(db);
  db->Exec("INSERT INTO tools (resource_id, resource_name, submitter_id, status, loves, collections, views, "
           "created_at, updated_at) VALUES (1, 'Browser tool', 1, 'approved', 0, 0, 0, NOW(), NOW())");
  auto srv = TestServer::Start({.dsn = db->Dsn()});
  ASSERT_TRUE(srv);

  const char* artifacts = std::getenv("TARNVEL_BROWSER_ARTIFACTS");
  const std::string command = std::string(TARNVEL_PYTHON3_BIN) + " " + TARNVEL_SOURCE_DIR + "/tests/browser/browser_check.py " +
                              srv->Url("") + " " + (artifacts ? artifacts : "browser-artifacts") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 77) GTEST_SKIP() << output;
  EXPECT_EQ(code, 0) << output;
}

}  // namespace
