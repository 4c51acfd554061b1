#include "db/database.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <mysqld_error.h>

#include "db/connection.h"
#include "db/dsn.h"
#include "db/pool.h"
#include "util/log.h"
#include "util/metrics.h"

namespace db {
namespace {

constexpr std::string_view kSetCharset = "SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci";
constexpr std::string_view kStartTransaction = "START TRANSACTION";
constexpr std::string_view kCommit = "COMMIT";
constexpr std::string_view kRollback = "ROLLBACK";
// Table and column are written into the text as literals; both are checked to be plain
// identifiers first, so nothing but a known name can reach the statement.
constexpr std::string_view kColumnExists =
    "SELECT COUNT(*) > 0 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
    "AND TABLE_NAME = '{}' AND COLUMN_NAME = '{}'";

constexpr std::string_view kTxDone = "sql: transaction has already been committed or rolled back";

bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 64 || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

Transaction::Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Transaction::~Transaction() {
  if (conn_) (void)Finish(kRollback);
}

Result<Rows> Transaction::QueryParams(const Context&, std::string_view sql, const Params& params) {
  if (aborted_) return Fail(*aborted_);
  if (!conn_) return Fail(std::string(kTxDone));
  return Checked(conn_->Query(sql, params).result);
}

Result<ExecResult> Transaction::ExecParams(const Context&, std::string_view sql, const Params& params) {
  if (aborted_) return Fail(*aborted_);
  if (!conn_) return Fail(std::string(kTxDone));
  return Checked(conn_->Exec(sql, params).result);
}

Status Transaction::Commit() {
  if (aborted_) return Fail(*aborted_);
  return Finish(kCommit);
}

Status Transaction::Rollback() {
  if (aborted_) return {};
  return Finish(kRollback);
}

// A deadlock has already rolled the whole transaction back on the server, and after a lock
// wait or statement time-out or a lost connection its state is not what the caller built;
// running on would put the later statements outside any transaction. So the transaction is
// rolled back here and now, and everything after, the commit included, fails with that cause.
// A statement the server merely refused (a duplicate key, a value too long) leaves the
// transaction intact; the caller decides what that means.
template <typename T>
Result<T> Transaction::Checked(Result<T> result) {
  if (!result && conn_ && conn_->LastFailureEndsTransaction()) {
    aborted_ = result.error();
    (void)Finish(kRollback);
  }
  return result;
}

// Ends the transaction either way and gives the connection back.
Status Transaction::Finish(std::string_view sql) {
  if (!conn_) return Fail(std::string(kTxDone));
  std::unique_ptr<Connection> conn = std::move(conn_);
  auto done = conn->Simple(sql);
  if (!done.result && !conn->Broken()) {
    // A connection must never go back to the pool inside an open transaction.
    if (sql == kRollback || !conn->Simple(kRollback).result) conn->Discard();
  }
  pool_->Release(std::move(conn));
  if (!done.result) return std::unexpected(done.result.error());
  return {};
}

Database::Database(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

Result<Rows> Database::QueryParams(const Context& ctx, std::string_view sql, const Params& params) {
  return RetryConflicts([&] { return pool_->Run<Rows>(ctx, [&](Connection& c) { return c.Query(sql, params); }); });
}

Result<ExecResult> Database::ExecParams(const Context& ctx, std::string_view sql, const Params& params) {
  return RetryConflicts(
      [&] { return pool_->Run<ExecResult>(ctx, [&](Connection& c) { return c.Exec(sql, params); }); });
}

Result<std::unique_ptr<Transaction>> Database::Begin(const Context& ctx) {
  for (int attempt = 0;; ++attempt) {
    auto conn = pool_->Acquire(ctx);
    if (!conn) return std::unexpected(conn.error());
    auto started = (*conn)->Simple(kStartTransaction);
    if (started.result) return std::make_unique<Transaction>(pool_, std::move(*conn));
    // Starting has no effect of its own, so a dead connection is simply replaced once.
    bool retry = (*conn)->Broken() && attempt == 0;
    pool_->Release(std::move(*conn));
    if (!retry) return std::unexpected(started.result.error());
  }
}

Result<bool> Database::HasColumn(const Context& ctx, std::string_view table, std::string_view column) {
  if (!IsIdentifier(table) || !IsIdentifier(column)) {
    return Fail(fmt::format("invalid column reference {}.{}", table, column));
  }
  auto exists = QueryInt(ctx, fmt::format(fmt::runtime(kColumnExists), table, column));
  if (!exists) return std::unexpected(exists.error());
  return *exists != 0;
}

Status Database::Close() { return pool_->Close(); }

Database::PoolStats Database::Stats() const {
  const auto idle = pool_->IdleCount();
  return {.inUse = pool_->OpenCount() - static_cast<int>(idle), .idle = idle, .waits = metrics::poolWaits.load()};
}

bool IsConflict(const Error& error) { return error.DbCode() == ER_LOCK_DEADLOCK; }

void ConflictPause(int run) {
  thread_local std::minstd_rand random(std::random_device{}());
  // 1-5 ms after the first conflict, 4-20 ms after the second, 16-80 ms after the third and later:
  // on a cluster the rival write must reach this node before a new run can pass.
  int base = 1 << (2 * std::min(run - 1, 2));
  std::uniform_int_distribution<int> spread(base, base * 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(spread(random)));
}

Result<std::shared_ptr<Database>> Database::Open(const std::string& connectionString, const DatabaseOptions& options) {
  auto cfg = ParseDsn(connectionString);
  if (!cfg) return Fail(cfg.error().Wrap("failed to open database: "));
  cfg->statementTimeout = options.statementTimeout;
  auto pool = std::make_shared<Pool>(std::move(*cfg));

  {
    auto conn = pool->Acquire(Context::Detached());
    if (!conn) return Fail(conn.error().Wrap("failed to ping database: "));
    auto alive = (*conn)->Ping();
    pool->Release(std::move(*conn));
    if (!alive) return Fail(alive.error().Wrap("failed to ping database: "));
  }

  auto database = std::make_shared<Database>(pool);
  if (auto set = database->ExecParams(Context::Detached(), kSetCharset, {}); !set) {
    logx::Line("Warning: failed to set charset to utf8mb4: {}", set.error().Text());
  }
  logx::Line("Successfully connected to MySQL database with connection pool configured");
  return database;
}

}  // namespace db
