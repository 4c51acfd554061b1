#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "db/dsn.h"
#include "db/readiness.h"
#include "support/test_db.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback port that completes the TCP handshake (the kernel does, from the backlog) and then
// never says a word: a database that hangs.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  unsigned Port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

TEST(ReadinessProbe, ReadyWhenTheDatabaseAnswers) {
  auto tdb = testing_support::TestDatabase::Create("ready");
  TARNVEL_REQUIRE_DB(tdb);
  auto cfg = db::ParseDsn(tdb->Dsn());
  ASSERT_TRUE(cfg) << cfg.error().Text();
  db::ReadinessProbe probe(*cfg);
  EXPECT_TRUE(probe.Ready(1s));
  EXPECT_TRUE(probe.Ready(1s));  // again, on the connection it kept
}

// A hung database is "not ready" once the limit has passed, not when the driver gives up; a
// caller arriving while that ping still hangs gets its answer at once rather than waiting anew.
TEST(ReadinessProbe, AHungDatabaseIsNotReadyWithinTheLimit) {
  SilentListener silent;
  db::DsnConfig cfg;
  cfg.user = "nobody";
  cfg.port = silent.Port();
  cfg.connectTimeout = 3;
  cfg.readTimeout = 3;
  db::ReadinessProbe probe(cfg);

  const auto limit = 300ms;
  auto start = Clock::now();
  EXPECT_FALSE(probe.Ready(limit));
  const auto first = Clock::now() - start;
  EXPECT_GE(first, limit);
  EXPECT_LT(first, 3 * limit) << "waited for the driver instead of the limit";

  start = Clock::now();
  EXPECT_FALSE(probe.Ready(limit));
  EXPECT_LT(Clock::now() - start, limit / 2) << "a ping already past the limit was waited for again";
}

TEST(ReadinessProbe, RefusedConnectionIsNotReady) {
  unsigned port = 0;
  {
    SilentListener gone;  // closed again at once: nothing listens on its port any more
    port = gone.Port();
  }
  db::DsnConfig cfg;
  cfg.user = "nobody";
  cfg.port = port;
  db::ReadinessProbe probe(cfg);
  EXPECT_FALSE(probe.Ready(1s));
}

}  // namespace
