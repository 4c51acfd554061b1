#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "db/database.h"
#include "db/dsn.h"
#include "db/pool.h"
#include "support/test_db.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TestDatabase;

// Polls the condition for up to ten seconds; a condition that never holds fails the test.
template <typename F>
bool Eventually(F&& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tdb_ = TestDatabase::Create("pool");
    TARNVEL_REQUIRE_DB(tdb_);
    db_ = tdb_->Db();
  }

  // Sessions of this database other than the admin connection.
  int64_t PoolSessions(std::string_view infoPrefix = "") {
    return tdb_->QueryInt(fmt::format(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '{}' AND ID <> CONNECTION_ID(){}",
        tdb_->Name(), infoPrefix.empty() ? "" : fmt::format(" AND INFO LIKE '{}%'", infoPrefix)));
  }

  std::string LockName(int i) const { return fmt::format("{}_{}", tdb_->Name(), i); }

  std::unique_ptr<TestDatabase> tdb_;
  std::shared_ptr<Database> db_;
};

TEST_F(PoolTest, TwentySixthStatementWaitsForAFreeConnection) {
  // The admin connection holds 25 named locks; each pooled statement blocks on one of them.
  for (int i = 0; i < 25; ++i) tdb_->Exec(fmt::format("SELECT GET_LOCK('{}', 0);", LockName(i)));

  std::vector<std::future<Result<int64_t>>> blocked;
  for (int i = 0; i < 25; ++i) {
    blocked.push_back(std::async(std::launch::async, [this, i] {
      Context ctx;
      return db_->QueryInt(ctx, "SELECT GET_LOCK(?, 60)", LockName(i));
    }));
  }
  ASSERT_TRUE(Eventually([&] { return PoolSessions("SELECT GET_LOCK") == 25; }));

  auto waiting = std::async(std::launch::async, [this] {
    Context ctx;
    return db_->QueryInt(ctx, "SELECT ?", 26);
  });
  Context cancelled;
  auto abandoned = std::async(std::launch::async, [this, cancelled] {
    return db_->QueryInt(cancelled, "SELECT ?", 27);
  });
  // Neither may get through while all 25 are busy; the pool never opens a 26th connection.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(abandoned.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(PoolSessions(), 25);

  cancelled.Cancel();
  auto gaveUp = abandoned.get();
  ASSERT_FALSE(gaveUp.has_value());
  EXPECT_EQ(gaveUp.error().Text(), "context canceled");
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);

  // One statement finishes: the waiting one gets its connection.
  tdb_->Exec(fmt::format("SELECT RELEASE_LOCK('{}');", LockName(0)));
  auto first = blocked[0].get();
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  auto late = waiting.get();
  ASSERT_TRUE(late.has_value()) << late.error().Text();
  EXPECT_EQ(*late, 26);

  for (int i = 1; i < 25; ++i) tdb_->Exec(fmt::format("SELECT RELEASE_LOCK('{}');", LockName(i)));
  for (int i = 1; i < 25; ++i) {
    auto r = blocked[i].get();
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(*r, 1);
  }
  // Only ten are kept once the burst is over.
  EXPECT_TRUE(Eventually([&] { return PoolSessions() == 10; })) << PoolSessions();
}

TEST_F(PoolTest, RecoversAfterTheServerKillsItsConnections) {
  // Open a few connections at once so that several sit idle.
  std::vector<std::future<Result<int64_t>>> warm;
  for (int i = 0; i < 6; ++i) {
    warm.push_back(std::async(std::launch::async, [this] { return db_->QueryInt(Context(), "SELECT SLEEP(0.3)"); }));
  }
  for (auto& f : warm) ASSERT_TRUE(f.get().has_value());
  auto tx = db_->Begin(Context());
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE((*tx)->Commit().has_value());

  auto ids = tdb_->Query(fmt::format(
      "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '{}' AND ID <> CONNECTION_ID()", tdb_->Name()));
  ASSERT_GE(ids.size(), 2u);
  for (const auto& id : ids) tdb_->Exec("KILL " + *id[0] + ";");
  ASSERT_TRUE(Eventually([&] { return PoolSessions() == 0; }));

  for (int i = 0; i < 10; ++i) {
    auto v = db_->QueryInt(Context(), "SELECT ?", i);
    ASSERT_TRUE(v.has_value()) << v.error().Text();
    EXPECT_EQ(*v, i);
  }
  auto again = db_->Begin(Context());
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  EXPECT_TRUE((*again)->Rollback().has_value());
}

TEST_F(PoolTest, CloseWaitsForStatementsInFlight) {
  auto running = std::async(std::launch::async, [this] { return db_->QueryInt(Context(), "SELECT SLEEP(0.5)"); });
  ASSERT_TRUE(Eventually([&] { return PoolSessions("SELECT SLEEP") == 1; }));
  EXPECT_TRUE(db_->Close().has_value());
  auto finished = running.get();
  ASSERT_TRUE(finished.has_value()) << finished.error().Text();
  EXPECT_EQ(*finished, 0);
  EXPECT_TRUE(Eventually([&] { return PoolSessions() == 0; }));
}

TEST(PoolStartTest, PingFailureNamesTheCause) {
  // A port that nothing listens on: bound, then released.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);

  auto opened = db::Database::Open(fmt::format("u:p@tcp(127.0.0.1:{})/none?parseTime=true", port));
  ASSERT_FALSE(opened.has_value());
  // The library appends the socket error number, which differs between systems.
  EXPECT_TRUE(opened.error().Text().starts_with(
      "failed to ping database: Error 2002 (HY000): Can't connect to server on '127.0.0.1' ("))
      << opened.error().Text();
}

// A private server, so that stopping it disturbs no other test.
TEST(PoolRestartTest, ServesAgainAfterTheServerRestarts) {
  if (testing_support::TestDbFromEnv().host.empty()) GTEST_SKIP() << "no test database configured";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/tv-restart.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path tmp = tmpl;
  const std::string lib = std::string(TARNVEL_SOURCE_DIR) + "/scripts/lib/mariadb.sh";
  auto sh = [&](const std::string& script) {
    std::string cmd = fmt::format("bash -c 'source {} && dir={}/data && {}' >>{}/log 2>&1", lib, tmp.string(),
                                  script, tmp.string());
    return std::system(cmd.c_str());
  };
  struct Cleanup {
    std::function<void()> fn;
    ~Cleanup() { fn(); }
  } cleanup{[&] {
    sh("tv_db_stop \"$dir\"");
    fs::remove_all(tmp);
  }};

  ASSERT_EQ(sh("tv_db_init \"$dir\" && port=$(tv_free_port) && echo $port >" + tmp.string() +
               "/port && tv_db_start \"$dir\" $port && tv_db_create_user \"$dir\" rs pw1 \"ALL PRIVILEGES\" \"*.*\" "
               "&& tv_db_sql \"$dir\" -e \"CREATE DATABASE rs\""),
            0);
  std::string port;
  std::ifstream(tmp / "port") >> port;

  auto opened = db::Database::Open("rs:pw1@tcp(127.0.0.1:" + port + ")/rs?parseTime=true&loc=Local");
  ASSERT_TRUE(opened.has_value()) << opened.error().Text();
  auto database = *opened;
  std::vector<std::future<Result<int64_t>>> warm;
  for (int i = 0; i < 4; ++i) {
    warm.push_back(std::async(std::launch::async, [&] { return database->QueryInt(Context(), "SELECT SLEEP(0.2)"); }));
  }
  for (auto& f : warm) ASSERT_TRUE(f.get().has_value());

  ASSERT_EQ(sh("tv_db_stop \"$dir\" && tv_db_start \"$dir\" " + port), 0);

  for (int i = 0; i < 6; ++i) {
    auto v = database->QueryInt(Context(), "SELECT ?", i);
    ASSERT_TRUE(v.has_value()) << v.error().Text();
    EXPECT_EQ(*v, i);
  }
  EXPECT_TRUE(database->Close().has_value());
}

// A Galera node out of the cluster refuses every statement with error 1047. Here a procedure plays
// that node for its first call (the refusal counter is a MyISAM table, so using it up survives
// the error). The refused statement runs again on a fresh connection, and the connections that
// sat idle, which may all lead to the same node, are closed with the refused one.
TEST_F(PoolTest, NodeOutOfTheClusterDropsIdleConnectionsAndRunsElsewhere) {
  tdb_->Exec("CREATE TABLE refusals (n INT) ENGINE=MyISAM;");
  tdb_->Exec("INSERT INTO refusals VALUES (1);");
  tdb_->Insert(
      "CREATE PROCEDURE node_check() BEGIN "
      "IF (SELECT COUNT(*) FROM refusals) > 0 THEN DELETE FROM refusals; "
      "SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, "
      "MESSAGE_TEXT = 'WSREP has not yet prepared node for application use'; END IF; END");
  auto cfg = db::ParseDsn(tdb_->Dsn());
  ASSERT_TRUE(cfg.has_value());
  db::Pool pool(*cfg);
  std::vector<std::unique_ptr<db::Connection>> held;
  std::vector<unsigned long> oldIds;
  for (int i = 0; i < 3; ++i) {
    auto conn = pool.Acquire(Context());
    ASSERT_TRUE(conn.has_value()) << conn.error().Text();
    oldIds.push_back((*conn)->ServerId());
    held.push_back(std::move(*conn));
  }
  for (auto& conn : held) pool.Release(std::move(conn));
  ASSERT_EQ(pool.IdleCount(), 3u);

  int attempts = 0;
  auto ran = pool.Run<db::ExecResult>(Context(), [&](db::Connection& c) {
    ++attempts;
    return c.Exec("CALL node_check()", {});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().Text();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(pool.IdleCount(), 1u);
  EXPECT_EQ(pool.OpenCount(), 1);
  auto stillOpen = [&] {
    return tdb_->QueryInt(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN ({}, {}, {})",
                                      oldIds[0], oldIds[1], oldIds[2]));
  };
  EXPECT_TRUE(Eventually([&] { return stillOpen() == 0; }));

  // A node that keeps refusing: the statement fails with the node's own error after a few tries.
  tdb_->Insert("CREATE PROCEDURE node_gone() SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, "
               "MESSAGE_TEXT = 'WSREP has not yet prepared node for application use'");
  attempts = 0;
  auto refused = pool.Run<db::ExecResult>(Context(), [&](db::Connection& c) {
    ++attempts;
    return c.Exec("CALL node_gone()", {});
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Text().starts_with("Error 1047 ")) << refused.error().Text();
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(pool.IdleCount(), 0u);
  EXPECT_TRUE(pool.Close().has_value());
}

}  // namespace
