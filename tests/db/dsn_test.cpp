/*
 * Tests the DSN parser field by field and its rejections through Database::Open, whose errors
 * carry the prefix "failed to open database: ". It also tests the Placeholders helper. Each table
 * row is one DSN with its expected result, and SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/dsn.h"

namespace {

// One expected parse. Empty strings stand for absent parts, and port 0 goes with a socket address.
struct DsnCase {
  const char* dsn;
  const char* user;
  const char* password;
  const char* net;
  const char* host;
  unsigned port;
  const char* socket;
  const char* dbname;
  bool utc;
  const char* charset;
  const char* collation;
};

TEST(DsnTest, ParsesTheAcceptedForms) {
  const DsnCase cases[] = {
      {"root:pw@tcp(127.0.0.1:3306)/tarnvel?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci",
       "root", "pw", "tcp", "127.0.0.1", 3306, "", "tarnvel", false, "utf8mb4", "utf8mb4_unicode_ci"},
      // The password runs from the first ':' to the last '@'.
      {"u:p:w@x@tcp(db.example:3307)/app", "u", "p:w@x", "tcp", "db.example", 3307, "", "app", true, "utf8mb4", ""},
      {"u@unix(/run/mysqld/mysqld.sock)/app?loc=UTC", "u", "", "unix", "localhost", 0, "/run/mysqld/mysqld.sock",
       "app", true, "utf8mb4", ""},
      {"u:p@/app", "u", "p", "tcp", "127.0.0.1", 3306, "", "app", true, "utf8mb4", ""},
      {"u:p@tcp(dbhost)/app", "u", "p", "tcp", "dbhost", 3306, "", "app", true, "utf8mb4", ""},
      {"u:p@tcp([::1]:3310)/app", "u", "p", "tcp", "::1", 3310, "", "app", true, "utf8mb4", ""},
      {"/app", "", "", "tcp", "127.0.0.1", 3306, "", "app", true, "utf8mb4", ""},
      {"u@tcp(h:1)/?charset=latin1,utf8mb4&unknown=1&flag", "u", "", "tcp", "h", 1, "", "", true, "latin1", ""},
      {"u@tcp(h)/d?collation=latin1_swedish_ci", "u", "", "tcp", "h", 3306, "", "d", true, "latin1",
       "latin1_swedish_ci"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto cfg = db::ParseDsn(c.dsn);
    ASSERT_TRUE(cfg.has_value()) << cfg.error().Text();
    EXPECT_EQ(cfg->user, c.user);
    EXPECT_EQ(cfg->password, c.password);
    EXPECT_EQ(cfg->net, c.net);
    EXPECT_EQ(cfg->host, c.host);
    EXPECT_EQ(cfg->port, c.port);
    EXPECT_EQ(cfg->socket, c.socket);
    EXPECT_EQ(cfg->dbname, c.dbname);
    EXPECT_EQ(cfg->utc, c.utc);
    EXPECT_EQ(cfg->charset, c.charset);
    EXPECT_EQ(cfg->collation, c.collation);
  }
}

TEST(DsnTest, ReadsTimeoutsAsWholeSecondsRoundedUp) {
  // Timeouts are held in whole seconds, rounding up: 1m30s is 90 and 500ms becomes 1. parseTime
  // accepts 1 as true.
  auto cfg = db::ParseDsn("u@tcp(h)/d?timeout=5s&readTimeout=1m30s&writeTimeout=500ms&parseTime=1");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Text();
  EXPECT_EQ(cfg->connectTimeout, 5u);
  EXPECT_EQ(cfg->readTimeout, 90u);
  EXPECT_EQ(cfg->writeTimeout, 1u);
  EXPECT_TRUE(cfg->parseTime);

  auto defaults = db::ParseDsn("u@tcp(h)/d");
  ASSERT_TRUE(defaults.has_value());
  // Without options the connect timeout is 10 seconds, the read timeout 60, and parseTime is off.
  EXPECT_EQ(defaults->connectTimeout, 10u);
  EXPECT_EQ(defaults->readTimeout, 60u);
  EXPECT_FALSE(defaults->parseTime);
}

TEST(DsnTest, RejectsBadStringsThroughOpen) {
  struct Case {
    const char* dsn;
    const char* error;
  } const cases[] = {
      {"root:pw@tcp(127.0.0.1:3306)", "invalid DSN: missing the slash separating the database name"},
      {"root:pw@tcp(127.0.0.1:3306/app", "invalid DSN: network address not terminated (missing closing brace)"},
      {"u@tcp(h:1)/d?loc=Asia/Shanghai", "invalid DSN: did you forget to escape a param value?"},
      {"u@tcp(h)/d?loc=Asia%2FShanghai", "unknown time zone Asia/Shanghai"},
      {"u@tcp(h)/d?parseTime=yes", "invalid bool value: yes"},
      {"u@tcp(h)/d?timeout=5x", "invalid DSN: invalid duration \"5x\" for timeout"},
      {"u@tcp(h:99999)/d", "invalid DSN: invalid port \"99999\""},
      {"u@tcp(h)/d?charset=utf8mb4%20x", "invalid DSN: invalid charset \"utf8mb4%20x\""},
      {"u@tcp(h)/d?collation=a'b", "invalid DSN: invalid collation \"a'b\""},
      {"u@tcp(h)/d?collation=_bin", "invalid DSN: invalid collation \"_bin\""},
      {"u@udp(h)/d", "invalid DSN: unknown network \"udp\""},
      {"u@tcp(h)/d?tls=true", "invalid DSN: tls=true is not supported"},
      {"u@tcp(h)/d?wsrep_sync_wait=16", "invalid DSN: invalid wsrep_sync_wait \"16\""},
      {"u@tcp(h)/d?wsrep_sync_wait=", "invalid DSN: invalid wsrep_sync_wait \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto opened = db::Database::Open(c.dsn);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().Text(), std::string("failed to open database: ") + c.error);
  }
}

TEST(DatabaseHelpersTest, Placeholders) {
  // n question marks joined by ", ".
  EXPECT_EQ(db::Placeholders(1), "?");
  EXPECT_EQ(db::Placeholders(3), "?, ?, ?");
}

}  // namespace
