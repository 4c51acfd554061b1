#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"

namespace testing_support {

// A fresh database on the MariaDB server that ./scripts/test starts (TARNVEL_TEST_DB_* variables),
// with db/schema.sql loaded. Dropped when the object goes away.
class TestDatabase {
 public:
  // `hint` becomes part of the database name, for reading server logs.
  static std::unique_ptr<TestDatabase> Create(std::string_view hint = "t");
  ~TestDatabase();

  const std::string& Name() const { return name_; }
  // DATABASE_URL for this database (tcp form, parseTime, loc=Local, utf8mb4).
  std::string Dsn() const;
  // A pool of the application's own kind over this database (made once, shared).
  std::shared_ptr<Database> Db();

  // Raw SQL for seeding and checking, one or more statements separated by ";" at line ends.
  void Exec(std::string_view sql);
  // Inserts and returns LAST_INSERT_ID().
  int64_t Insert(std::string_view sql);
  // One statement with its "?" parameters bound the way the server binds them, so seed values
  // need no quoting. Insert returns LAST_INSERT_ID().
  template <typename... Args>
    requires(sizeof...(Args) > 0)
  void Exec(std::string_view sql, Args&&... args) {
    RunBound(sql, db::MakeParams(std::forward<Args>(args)...));
  }
  template <typename... Args>
    requires(sizeof...(Args) > 0)
  int64_t Insert(std::string_view sql, Args&&... args) {
    return RunBound(sql, db::MakeParams(std::forward<Args>(args)...));
  }
  int64_t QueryInt(std::string_view sql);
  std::optional<std::string> QueryText(std::string_view sql);
  std::vector<std::vector<std::optional<std::string>>> Query(std::string_view sql);

  // Inserts a user with a bcrypt hash of `password` made here; returns its id.
  int64_t AddUser(std::string_view username, std::string_view role = "user",
                  std::string_view password = "secret123");

 private:
  TestDatabase() = default;
  int64_t RunBound(std::string_view sql, const db::Params& params);
  std::string name_;
  std::shared_ptr<Database> db_;
  void* conn_ = nullptr;  // MYSQL*, a plain admin connection for seeding
};

// Create() gives nullptr when no test server is configured (TARNVEL_TEST_DB_HOST unset); a test
// needing the database starts with TARNVEL_REQUIRE_DB(db) to be skipped then. Any other failure
// of the helpers (server unreachable, bad seed SQL) throws std::runtime_error, failing the test.
#define TARNVEL_REQUIRE_DB(db) \
  if (!(db)) GTEST_SKIP() << "no test database configured (TARNVEL_TEST_DB_HOST is unset)"

// Settings of the test server from the environment; empty host when no server is configured.
struct TestDbSettings {
  std::string host, user, password, socket;
  int port = 0;
};
TestDbSettings TestDbFromEnv();

}  // namespace testing_support
