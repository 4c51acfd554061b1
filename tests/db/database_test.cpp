/*
 * Tests the database layer against a real server database. It covers typed binding and reads,
 * single-row reads and server errors with their kinds and numbers, insert ids and changed-row
 * counts, transactions, the per-connection prepared-statement cache, schema lookups, DSN options
 * that change sessions, and retries of conflicting transactions. The fixture creates one database
 * for the whole suite and empties a scratch table before each test. Several tests open their own
 * Database from the shared DSN and close it at the end.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "db/database.h"
#include "support/test_db.h"

namespace {

using testing_support::TestDatabase;

// One database for the whole suite (loading the schema is the slow part); each test starts from
// an empty scratch table.
class DatabaseTest : public ::testing::Test {
 protected:
  // Resetting created_ lets a repeated run of the suite create the database again instead of
  // reusing a pointer that was just released.
  static void TearDownTestSuite() {
    shared_.reset();
    created_ = false;
  }

  void SetUp() override {
    // created_ keeps a failed creation from being retried by every test. The scratch table is made
    // only when the database came up.
    if (!created_) {
      created_ = true;
      shared_ = TestDatabase::Create("database");
      if (shared_) {
        // The columns cover each type the reads below check. utf8mb4 lets four-byte characters
        // round-trip.
        shared_->Exec(
            "CREATE TABLE probe_values (id INT AUTO_INCREMENT PRIMARY KEY, n BIGINT NULL, t TEXT NULL, "
            "lt LONGTEXT NULL, d DATETIME NULL, d6 DATETIME(6) NULL, f DOUBLE NULL) "
            "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;");
      }
    }
    TARNVEL_REQUIRE_DB(shared_);
    tdb_ = shared_.get();
    // Empties the table, so explicit ids such as 1, 2, 50 and 60 never meet rows from an earlier
    // test.
    tdb_->Exec("TRUNCATE TABLE probe_values;");
    db_ = tdb_->Db();
  }

  // Static inline members outlive each test object and hold the one database shared by every test
  // of the fixture.
  static inline std::unique_ptr<TestDatabase> shared_;
  static inline bool created_ = false;
  TestDatabase* tdb_ = nullptr;
  std::shared_ptr<Database> db_;
  Context ctx_;
};

TEST_F(DatabaseTest, ValuesRoundTripAsTheirTypes) {
  const std::string emoji = "h\xC3\xA9llo \xF0\x9F\x8E\x89";  // "héllo 🎉"
  const std::string large(200 * 1024, 'x');
  // Binding follows each argument's C++ type. The large string puts a 200 KiB value into the
  // LONGTEXT column.
  auto inserted = db_->Exec(ctx_, "INSERT INTO probe_values (n, t, lt, d, d6, f) VALUES (?, ?, ?, ?, ?, ?)",
                            int64_t{-42}, emoji, large, "2024-02-29 13:45:07", "2024-02-29 13:45:07.123456", 2.5);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().Text();
  // nullptr binds SQL NULL. Only n and t are given, so every other column of this row is NULL too.
  ASSERT_TRUE(db_->Exec(ctx_, "INSERT INTO probe_values (n, t) VALUES (?, ?)", nullptr, "abc").has_value());

  auto rows = db_->Query(ctx_, "SELECT n, t, lt, d, d6, f, NOW() AS now FROM probe_values ORDER BY id");
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->Size(), 2u);
  EXPECT_EQ(*rows->names, (std::vector<std::string>{"n", "t", "lt", "d", "d6", "f", "now"}));

  const db::Row& full = (*rows)[0];
  EXPECT_EQ(full.Int(0).value(), -42);
  EXPECT_EQ(full.Text(1).value(), emoji);
  EXPECT_EQ(full.Text(2).value(), large);
  // Raw returns the text as sent, and Time parses it. Fractional seconds become nanoseconds, so
  // .123456 is 123456000. The last field stays false under the fixture's DSN.
  EXPECT_EQ(full.Raw(3), "2024-02-29 13:45:07");
  EXPECT_EQ(full.Raw(4), "2024-02-29 13:45:07.123456");
  EXPECT_EQ(full.Time(3).value(), (DateTime{2024, 2, 29, 13, 45, 7, 0, false}));
  EXPECT_EQ(full.Time(4).value(), (DateTime{2024, 2, 29, 13, 45, 7, 123456000, false}));
  EXPECT_EQ(full.Float(5).value(), 2.5);
  // NOW() has no fractional part, so its text is date, space and time: 19 characters.
  EXPECT_EQ(full.Raw(6)->size(), 19u);
  EXPECT_TRUE(full.Time(6).has_value());

  const db::Row& sparse = (*rows)[1];
  // The ...Or forms return their default for NULL, and TimeOrNull returns an empty optional. The
  // strict forms fail with a message naming the column index and name.
  EXPECT_TRUE(sparse.IsNull(0));
  EXPECT_EQ(sparse.IntOr(0, 7), 7);
  EXPECT_EQ(sparse.TextOr(2, "none"), "none");
  EXPECT_FALSE(sparse.TimeOrNull(3).has_value());
  EXPECT_EQ(sparse.Int(0).error().Text(),
            "sql: Scan error on column index 0, name \"n\": converting NULL to int64 is unsupported");
  EXPECT_EQ(sparse.Text(2).error().Text(),
            "sql: Scan error on column index 2, name \"lt\": converting NULL to string is unsupported");
  EXPECT_EQ(sparse.Time(3).error().Text(),
            "sql: Scan error on column index 3, name \"d\": converting NULL to date-time is unsupported");
  // A text that is not a number fails with a syntax error, not a NULL error.
  EXPECT_EQ(sparse.Int(1).error().Text(),
            "sql: Scan error on column index 1, name \"t\": converting \"abc\" to int64: invalid syntax");
}

TEST_F(DatabaseTest, SingleRowReadsAndServerErrors) {
  auto none = db_->QueryRow(ctx_, "SELECT id FROM probe_values WHERE id = ?", "1");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "sql: no rows in result set");
  EXPECT_TRUE(IsNoRows(none.error()));
  EXPECT_EQ(none.error().Kind(), ErrorKind::NotFound);

  // The row outlives its result set, names included.
  auto row = db_->QueryRow(ctx_, "SELECT ? AS label, 5 AS five", "x");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Name(0), "label");
  EXPECT_EQ(row->Int(1).value(), 5);
  EXPECT_EQ(db_->QueryInt(ctx_, "SELECT COUNT(*) FROM probe_values").value(), 0);

  auto missing = db_->Query(ctx_, "SELECT x FROM missing_table");
  ASSERT_FALSE(missing.has_value());
  // The server's message names the test database, so the expected text is built from tdb_->Name().
  // A missing table maps to Internal and keeps number 1146.
  EXPECT_EQ(missing.error().Text(), "Error 1146 (42S02): Table '" + tdb_->Name() + ".missing_table' doesn't exist");
  EXPECT_EQ(missing.error().Kind(), ErrorKind::Internal);
  EXPECT_EQ(missing.error().DbCode(), 1146u);

  // Two placeholders with one argument are refused with a count mismatch.
  auto arity = db_->Query(ctx_, "SELECT ? + ?", int64_t{1});
  ASSERT_FALSE(arity.has_value());
  EXPECT_EQ(arity.error().Text(), "sql: expected 2 arguments, got 1");

  // Checks that the session uses utf8mb4 with the unicode collation, which the text round-trips
  // above rely on.
  auto collation = db_->QueryRow(ctx_, "SELECT @@character_set_connection, @@collation_connection");
  ASSERT_TRUE(collation.has_value());
  EXPECT_EQ(collation->TextOr(0), "utf8mb4");
  EXPECT_EQ(collation->TextOr(1), "utf8mb4_unicode_ci");
}

TEST_F(DatabaseTest, ExecReportsInsertIdsAndChangedRows) {
  auto first = db_->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 1);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(first->affectedRows, 1u);
  // tdb_ reads through its own connection, so MAX(id) confirms that the reported id is the stored
  // one.
  EXPECT_EQ(static_cast<int64_t>(first->lastInsertId), tdb_->QueryInt("SELECT MAX(id) FROM probe_values"));

  auto batch = db_->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?), (?)", 2, 3);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->affectedRows, 2u);
  // A multi-row insert reports the id of its first row. If the first insert got id 1, the batch
  // stores 2 and 3 and reports 2.
  EXPECT_EQ(batch->lastInsertId, first->lastInsertId + 1);  // the first row of the batch

  // Rows matched but left unchanged do not count.
  auto same = db_->Exec(ctx_, "UPDATE probe_values SET n = ? WHERE n = ?", 1, 1);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->affectedRows, 0u);
  // The string "2" is compared with a BIGINT column. Rows 2 and 3 match and become 12 and 13, so
  // the sum is 1 + 12 + 13 = 26.
  auto changed = db_->Exec(ctx_, "UPDATE probe_values SET n = n + 10 WHERE n >= ?", "2");
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->affectedRows, 2u);
  EXPECT_EQ(tdb_->QueryInt("SELECT SUM(n) FROM probe_values"), 1 + 12 + 13);
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBack) {
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value()) << tx.error().Text();
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 1).has_value());
    // Visible inside, not outside, before the commit.
    EXPECT_EQ((*tx)->QueryInt(ctx_, "SELECT COUNT(*) FROM probe_values").value(), 1);
    // tdb_ is outside the transaction, so it does not see the uncommitted row.
    EXPECT_EQ(tdb_->QueryInt("SELECT COUNT(*) FROM probe_values"), 0);
    ASSERT_TRUE((*tx)->Commit().has_value());
    // After Commit every call on the Tx fails with the same message, Rollback included.
    auto after = (*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 9);
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().Text(), "sql: transaction has already been committed or rolled back");
    EXPECT_EQ((*tx)->Rollback().error().Text(), "sql: transaction has already been committed or rolled back");
  }
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 2).has_value());
    ASSERT_TRUE((*tx)->Rollback().has_value());
  }
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 3).has_value());
    // Dropped without a decision: rolled back.
  }
  // Only the committed 1 remains: 2 was rolled back and 3 was dropped.
  EXPECT_EQ(tdb_->Query("SELECT n FROM probe_values"), (std::vector<std::vector<std::optional<std::string>>>{{"1"}}));
  // The connections came back clean: a new statement outside a transaction autocommits.
  ASSERT_TRUE(db_->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 4).has_value());
  EXPECT_EQ(tdb_->QueryInt("SELECT COUNT(*) FROM probe_values"), 2);
}

TEST_F(DatabaseTest, PreparedStatementsAreReusedPerConnection) {
  constexpr std::string_view kPrepared =
      "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'COM_STMT_PREPARE'";
  // Sequential calls from one thread get the same idle connection back.
  auto before = db_->QueryInt(ctx_, kPrepared);
  ASSERT_TRUE(before.has_value()) << before.error().Text();
  for (int i = 0; i < 5; ++i) {
    auto v = db_->QueryInt(ctx_, "SELECT ? * 2", i);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, i * 2);
  }
  auto after = db_->QueryInt(ctx_, kPrepared);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after - *before, 1);  // "SELECT ? * 2" once; the probe itself was already cached
}

// The cache is bounded, and a full cache gives up the statement unused the longest: one that
// keeps running among a stream of one-off texts is never prepared again.
TEST_F(DatabaseTest, FullStatementCacheDropsTheLeastRecentlyUsed) {
  constexpr std::string_view kPrepared =
      "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'COM_STMT_PREPARE'";
  constexpr std::string_view kHot = "SELECT ? + 1";
  // Runs the probe and the hot statement once, so both are cached before the count is taken.
  ASSERT_TRUE(db_->QueryInt(ctx_, kPrepared).has_value());
  ASSERT_TRUE(db_->QueryInt(ctx_, kHot, 1).has_value());
  auto before = db_->QueryInt(ctx_, kPrepared);
  ASSERT_TRUE(before.has_value()) << before.error().Text();
  constexpr int kOneOffs = 300;
  // Each round prepares one new text, then reuses the hot statement and the probe. Those two are
  // therefore always more recently used than any one-off, evictions fall only on one-offs, and the
  // count grows by exactly 300.
  for (int i = 0; i < kOneOffs; ++i) {
    // The texts run "SELECT ? + 2", "SELECT ? + 3" and so on, so none equals kHot. For i = 0 the
    // result is 0 + 2.
    ASSERT_TRUE(db_->QueryInt(ctx_, fmt::format("SELECT ? + {}", i + 2), i).has_value());
    ASSERT_EQ(db_->QueryInt(ctx_, kHot, i).value_or(-1), i + 1);
    ASSERT_TRUE(db_->QueryInt(ctx_, kPrepared).has_value());
  }
  auto after = db_->QueryInt(ctx_, kPrepared);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after - *before, kOneOffs);  // each one-off once; the hot statement and the probe stayed
}

TEST_F(DatabaseTest, HasColumnAsksTheCurrentSchema) {
  // HasColumn looks in the current schema, where tools comes from the loaded schema.
  EXPECT_EQ(db_->HasColumn(ctx_, "tools", "tool_type").value(), true);
  EXPECT_EQ(db_->HasColumn(ctx_, "tools", "no_such_column").value(), false);
  // The column stays in the shared database after this test. IF NOT EXISTS keeps a repeated run
  // from failing.
  tdb_->Exec("ALTER TABLE probe_values ADD COLUMN IF NOT EXISTS added_later INT NULL;");
  EXPECT_EQ(db_->HasColumn(ctx_, "probe_values", "added_later").value(), true);

  // A quoted table name must come back as an error. The test checks only that an error is
  // returned.
  auto bad = db_->HasColumn(ctx_, "tools' OR '1'='1", "tool_type");
  ASSERT_FALSE(bad.has_value());
}

TEST_F(DatabaseTest, UtcLocationMarksDateTimes) {
  std::string dsn = tdb_->Dsn();
  // The DSN must contain loc=Local, because find would otherwise return npos and replace would
  // throw. 9 is the length of "loc=Local".
  dsn.replace(dsn.find("loc=Local"), 9, "loc=UTC");
  auto utc = db::Database::Open(dsn);
  ASSERT_TRUE(utc.has_value()) << utc.error().Text();
  auto t = (*utc)->QueryRow(ctx_, "SELECT CAST('2024-01-02 03:04:05' AS DATETIME)");
  ASSERT_TRUE(t.has_value());
  // Under loc=UTC the last DateTime field is true.
  EXPECT_EQ(t->Time(0).value(), (DateTime{2024, 1, 2, 3, 4, 5, 0, true}));
  EXPECT_TRUE((*utc)->Close().has_value());
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesStatements) {
  auto own = db::Database::Open(tdb_->Dsn());
  ASSERT_TRUE(own.has_value()) << own.error().Text();
  ASSERT_TRUE((*own)->Close().has_value());
  auto rows = (*own)->Query(ctx_, "SELECT 1");
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().Text(), "sql: database is closed");
  EXPECT_EQ((*own)->Begin(ctx_).error().Text(), "sql: database is closed");
}

// After a statement that ends its transaction (here a statement past the session's time limit,
// and a lock wait that timed out) nothing more runs in it or outside it, and nothing of it stays.
// A statement the server merely refuses (a duplicate key) leaves the transaction going.
TEST_F(DatabaseTest, FailedStatementEndsItsTransaction) {
  // value_or(-1) makes a failed count show as -1 rather than as a real number.
  auto count = [&](int64_t n) {
    return db_->QueryInt(ctx_, "SELECT COUNT(*) FROM probe_values WHERE n = ?", n).value_or(-1);
  };
  auto limited = db::Database::Open(tdb_->Dsn(), {.statementTimeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(limited.has_value()) << limited.error().Text();
  {
    // SLEEP(5) runs past the 200 ms limit. The server stops it with error 1969, which maps to
    // Unavailable.
    auto cut = (*limited)->Query(ctx_, "SELECT SLEEP(5)");
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().Text().starts_with("Error 1969 ")) << cut.error().Text();
    EXPECT_EQ(cut.error().Kind(), ErrorKind::Unavailable);

    auto tx = (*limited)->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 1).has_value());
    auto slow = (*tx)->Query(ctx_, "SELECT SLEEP(5)");
    ASSERT_FALSE(slow.has_value());
    auto later = (*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 2);
    ASSERT_FALSE(later.has_value());
    // After a statement that ends the transaction, the Tx keeps that error and returns it again
    // for every later call, Commit included.
    EXPECT_EQ(later.error(), slow.error());
    auto committed = (*tx)->Commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), slow.error());
    // The insert made before the timeout was undone with the transaction.
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ((*limited)->QueryInt(ctx_, "SELECT 7").value_or(0), 7) << "the connection went back usable";
  }
  {
    // Zero sets no statement limit, so the blocked UPDATE below can end only through the lock wait
    // timeout.
    auto unlimited = db::Database::Open(tdb_->Dsn(), {.statementTimeout = std::chrono::milliseconds(0)});
    ASSERT_TRUE(unlimited.has_value());
    ASSERT_TRUE(db_->Exec(ctx_, "INSERT INTO probe_values (id, n) VALUES (?, ?)", 50, 0).has_value());
    // holder locks row 50 through db_ and keeps the lock until its rollback.
    auto holder = db_->Begin(ctx_);
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE((*holder)->Exec(ctx_, "UPDATE probe_values SET n = 5 WHERE id = ?", 50).has_value());

    auto tx = (*unlimited)->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    // Shortens this session's lock wait to one second, so the UPDATE of row 50 gives up with error
    // 1205 quickly.
    ASSERT_TRUE((*tx)->Exec(ctx_, "SET SESSION innodb_lock_wait_timeout = 1").has_value());
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 11).has_value());
    auto waited = (*tx)->Exec(ctx_, "UPDATE probe_values SET n = 6 WHERE id = ?", 50);
    ASSERT_FALSE(waited.has_value());
    EXPECT_TRUE(waited.error().Text().starts_with("Error 1205 ")) << waited.error().Text();
    EXPECT_EQ(waited.error().Kind(), ErrorKind::Unavailable);
    EXPECT_FALSE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 12).has_value());
    EXPECT_FALSE((*tx)->Commit().has_value());
    // Releases row 50, whose n stays 0.
    ASSERT_TRUE((*holder)->Rollback().has_value());
    EXPECT_EQ(count(11), 0);
    EXPECT_EQ(count(12), 0);
    EXPECT_TRUE((*unlimited)->Close().has_value());
  }
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (id, n) VALUES (?, ?)", 60, 3).has_value());
    auto twin = (*tx)->Exec(ctx_, "INSERT INTO probe_values (id, n) VALUES (?, ?)", 60, 3);
    ASSERT_FALSE(twin.has_value());
    EXPECT_TRUE(twin.error().Text().starts_with("Error 1062 ")) << twin.error().Text();
    // A duplicate key maps to Conflict and leaves the transaction open. The next insert and the
    // commit succeed, and the first row with id 60 stays.
    EXPECT_EQ(twin.error().Kind(), ErrorKind::Conflict);
    EXPECT_EQ(twin.error().DbCode(), 1062u);
    ASSERT_TRUE((*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 4).has_value());
    ASSERT_TRUE((*tx)->Commit().has_value());
    EXPECT_EQ(count(3), 1);
    EXPECT_EQ(count(4), 1);
  }
  EXPECT_TRUE((*limited)->Close().has_value());
}

// Two transactions lock two rows in opposite order; InnoDB rolls back the one that changed less,
// which is the one run through RetryConflicts. It runs again whole and both writes land.
TEST_F(DatabaseTest, DeadlockedTransactionRunsAgainWhole) {
  // Rows 1 and 2 start at 0. The table was emptied, so the explicit ids are free.
  ASSERT_TRUE(db_->Exec(ctx_, "INSERT INTO probe_values (id, n) VALUES (1, 0), (2, 0)").has_value());
  auto other = db::Database::Open(tdb_->Dsn());
  ASSERT_TRUE(other.has_value()) << other.error().Text();
  // firstLocked is set once this side holds row 1, and secondLocked once the other side holds row
  // 2. Together they force the crossed lock order.
  std::promise<void> firstLocked, secondLocked;
  auto secondHolds = secondLocked.get_future();

  // The heavier side: fifty rows of its own before it takes row 2, then it wants row 1.
  auto heavy = std::async(std::launch::async, [&, firstHolds = firstLocked.get_future()]() mutable -> Status {
    auto tx = (*other)->Begin(ctx_);
    if (!tx) return Fail(tx.error());
    for (int i = 0; i < 50; ++i) {
      if (auto in = (*tx)->Exec(ctx_, "INSERT INTO probe_values (n) VALUES (?)", 100); !in) return Fail(in.error());
    }
    firstHolds.wait();
    if (auto up = (*tx)->Exec(ctx_, "UPDATE probe_values SET n = n + 10 WHERE id = 2"); !up) return Fail(up.error());
    secondLocked.set_value();
    if (auto up = (*tx)->Exec(ctx_, "UPDATE probe_values SET n = n + 10 WHERE id = 1"); !up) return Fail(up.error());
    return (*tx)->Commit();
  });

  int runs = 0;
  auto done = db::RetryConflicts([&]() -> Status {
    ++runs;
    auto tx = db_->Begin(ctx_);
    if (!tx) return Fail(tx.error());
    if (auto up = (*tx)->Exec(ctx_, "UPDATE probe_values SET n = n + 1 WHERE id = 1"); !up) return Fail(up.error());
    // Only the first run waits. A promise can be set only once, and the rerun must go straight
    // through.
    if (runs == 1) {
      firstLocked.set_value();
      secondHolds.wait();
    }
    // On the first run this wants row 2 while the other side waits for row 1, which is a deadlock.
    // The server rolls this side back. Wrap keeps the kind and number that RetryConflicts looks
    // at.
    auto up = (*tx)->Exec(ctx_, "UPDATE probe_values SET n = n + 1 WHERE id = 2");
    if (!up) return Fail(up.error().Wrap("failed to update: "));
    return (*tx)->Commit();
  });
  auto heavyDone = heavy.get();
  ASSERT_TRUE(heavyDone.has_value()) << heavyDone.error().Text();
  ASSERT_TRUE(done.has_value()) << done.error().Text();
  EXPECT_EQ(runs, 2);
  // Each row gets +10 from the heavy side and +1 from the second run (the first run's +1 was
  // undone): 11 + 11 = 22.
  EXPECT_EQ(db_->QueryInt(ctx_, "SELECT SUM(n) FROM probe_values WHERE id IN (1, 2)").value_or(-1), 22);

  // Other failures are not retried, and a conflict that never clears gives up after a few runs.
  runs = 0;
  auto refused = db::RetryConflicts([&]() -> Status {
    ++runs;
    // A failure with Conflict and 1062 is returned after one run.
    return Fail(Error(ErrorKind::Conflict, "failed to insert: Error 1062 (23000): Duplicate entry", 1062));
  });
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(runs, 1);
  runs = 0;
  auto stuck = db::RetryConflicts([&]() -> Status {
    ++runs;
    // A failure with Unavailable and 1213 on every run is tried kTransactionRuns times before
    // RetryConflicts gives up.
    return Fail(Error(ErrorKind::Unavailable,
                      "failed to commit transaction: Error 1213 (40001): Deadlock found when trying to get lock",
                      1213));
  });
  EXPECT_FALSE(stuck.has_value());
  EXPECT_EQ(runs, db::kTransactionRuns);
  EXPECT_TRUE((*other)->Close().has_value());
}

// On a Galera cluster every session asks for causal reads; the setting reaches the session.
TEST_F(DatabaseTest, SyncWaitFromTheDataSourceReachesEverySession) {
  // Appending with '&' relies on the shared DSN already having a query part.
  auto causal = db::Database::Open(tdb_->Dsn() + "&wsrep_sync_wait=1");
  ASSERT_TRUE(causal.has_value()) << causal.error().Text();
  EXPECT_EQ((*causal)->QueryInt(ctx_, "SELECT @@SESSION.wsrep_sync_wait").value_or(-1), 1);
  // db_ was opened without the option and reports 0, so the setting belongs to each Database's own
  // sessions.
  EXPECT_EQ(db_->QueryInt(ctx_, "SELECT @@SESSION.wsrep_sync_wait").value_or(-1), 0);
  EXPECT_TRUE((*causal)->Close().has_value());
}

}  // namespace
