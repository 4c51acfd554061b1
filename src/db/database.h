#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/context.h"
#include "util/datetime.h"
#include "util/error.h"

namespace db {

inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{10'000};

// A "?" parameter. Text is bound as text (ids from URL paths included: the database converts).
using Param = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Param>;

template <typename T>
Param ToParam(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (std::is_same_v<V, bool>) {
    return static_cast<int64_t>(value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V>) {
    return static_cast<int64_t>(value);
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    return value ? Param(*value) : Param(nullptr);
  } else if constexpr (std::is_same_v<V, Param>) {
    return value;
  } else {
    return std::string(std::string_view(value));
  }
}

template <typename... Args>
Params MakeParams(Args&&... args) {
  Params out;
  out.reserve(sizeof...(args));
  (out.push_back(ToParam(std::forward<Args>(args))), ...);
  return out;
}

// "?, ?, ?" for an IN list of n values (n > 0).
std::string Placeholders(size_t n);

// One result row. Values arrive as text (or NULL) and are converted on read.
class Row {
 public:
  Row() = default;
  Row(std::vector<std::optional<std::string>> values, const std::vector<std::string>* names, bool utc)
      : values_(std::move(values)), names_(names), utc_(utc) {}
  // Shares ownership of the column names, so a row stays readable after its result set is gone
  // (QueryRow hands out a copy of the first row).
  Row(std::vector<std::optional<std::string>> values, std::shared_ptr<const std::vector<std::string>> names,
      bool utc)
      : values_(std::move(values)), names_(names.get()), ownedNames_(std::move(names)), utc_(utc) {}

  size_t Size() const { return values_.size(); }
  bool IsNull(size_t i) const { return !values_.at(i).has_value(); }

  // Non-null reads: NULL or a value of the wrong form fails, like the driver's conversion error.
  Result<int64_t> Int(size_t i) const;
  Result<std::string> Text(size_t i) const;
  Result<DateTime> Time(size_t i) const;
  Result<double> Float(size_t i) const;

  // NULL-aware reads: NULL gives "" / 0 / nothing.
  std::string TextOr(size_t i, std::string_view fallback = "") const;
  // TextOr, the value moved out of the row (which then holds an empty text there).
  std::string TakeTextOr(size_t i, std::string_view fallback = "");
  int64_t IntOr(size_t i, int64_t fallback = 0) const;
  std::optional<DateTime> TimeOrNull(size_t i) const;

  const std::optional<std::string>& Raw(size_t i) const { return values_.at(i); }
  std::string_view Name(size_t i) const;

 private:
  std::vector<std::optional<std::string>> values_;
  const std::vector<std::string>* names_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> ownedNames_;
  bool utc_ = false;
};

// A whole result set, read to its end before it is handed out.
struct Rows {
  std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
  std::vector<Row> rows;

  bool Empty() const { return rows.empty(); }
  size_t Size() const { return rows.size(); }
  auto begin() const { return rows.begin(); }
  auto end() const { return rows.end(); }
  const Row& operator[](size_t i) const { return rows[i]; }
};

struct ExecResult {
  uint64_t affectedRows = 0;
  uint64_t lastInsertId = 0;
};

// What repositories run statements on: the pool itself or an open transaction.
class Executor {
 public:
  virtual ~Executor() = default;

  virtual Result<Rows> QueryParams(const Context& ctx, std::string_view sql, const Params& params) = 0;
  virtual Result<ExecResult> ExecParams(const Context& ctx, std::string_view sql, const Params& params) = 0;

  template <typename... Args>
  Result<Rows> Query(const Context& ctx, std::string_view sql, Args&&... args) {
    return QueryParams(ctx, sql, MakeParams(std::forward<Args>(args)...));
  }
  // The first row; "sql: no rows in result set" when there is none.
  template <typename... Args>
  Result<Row> QueryRow(const Context& ctx, std::string_view sql, Args&&... args) {
    return QueryRowParams(ctx, sql, MakeParams(std::forward<Args>(args)...));
  }
  Result<Row> QueryRowParams(const Context& ctx, std::string_view sql, const Params& params);
  template <typename... Args>
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, Args&&... args) {
    return ExecParams(ctx, sql, MakeParams(std::forward<Args>(args)...));
  }
  // A single integer (COUNT(*), an id); fails like QueryRow.
  template <typename... Args>
  Result<int64_t> QueryInt(const Context& ctx, std::string_view sql, Args&&... args) {
    auto row = QueryRowParams(ctx, sql, MakeParams(std::forward<Args>(args)...));
    if (!row) return std::unexpected(row.error());
    return row->Int(0);
  }
};

class Connection;
class Pool;

struct DatabaseOptions {
  // Every session's limit on one statement's run time (a statement past it fails, and so does
  // its transaction); 0 for none.
  std::chrono::milliseconds statementTimeout{kDefaultStatementTimeout};
};

// Holds one pooled connection from Begin until Commit or Rollback. Destroying it without a
// commit rolls back, so every early return is safe.
class Transaction final : public Executor {
 public:
  Transaction(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Result<Rows> QueryParams(const Context& ctx, std::string_view sql, const Params& params) override;
  Result<ExecResult> ExecParams(const Context& ctx, std::string_view sql, const Params& params) override;
  Status Commit();
  Status Rollback();

 private:
  template <typename T>
  Result<T> Checked(Result<T> result);
  Status Finish(std::string_view sql);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::optional<Error> aborted_;
};

class Database final : public Executor {
 public:
  // Opens the pool for a data-source string, pings the server and sets the character set.
  // Errors: "failed to open database: %v", "failed to ping database: %v".
  static Result<std::shared_ptr<Database>> Open(const std::string& connectionString,
                                                const DatabaseOptions& options = {});

  explicit Database(std::shared_ptr<Pool> pool);

  // A statement outside a transaction is a transaction of its own: a conflict rolled it back
  // whole, so it is run again like any other.
  Result<Rows> QueryParams(const Context& ctx, std::string_view sql, const Params& params) override;
  Result<ExecResult> ExecParams(const Context& ctx, std::string_view sql, const Params& params) override;

  Result<std::unique_ptr<Transaction>> Begin(const Context& ctx);

  // Whether table.column exists in the current database. Asked every time, never cached,
  // so a column added while the server runs is seen at once.
  Result<bool> HasColumn(const Context& ctx, std::string_view table, std::string_view column);

  Status Close();

  // The connection pool's state, for the metrics: connections busy and idle, and how often a
  // statement had to wait for one.
  struct PoolStats {
    int inUse = 0;
    size_t idle = 0;
    uint64_t waits = 0;
  };
  PoolStats Stats() const;

 private:
  std::shared_ptr<Pool> pool_;
};

// How many times a transaction is run in all when a conflict keeps rolling it back.
inline constexpr int kTransactionRuns = 5;

// A conflict rolled the whole transaction back on the server, so running it again from the start
// may succeed: an InnoDB deadlock, or on a Galera cluster a certification conflict with a write
// committed first on another node (reported as the same error 1213). The text may carry prefixes
// added on the way up.
bool IsConflict(const Error& error);

// What RetryConflicts looks at: the error itself, or the database's cause inside a richer failure.
template <typename E>
const Error& ConflictCause(const E& failure) {
  if constexpr (requires { failure.cause; }) {
    return failure.cause;
  } else {
    return failure;
  }
}

// Sleeps a short, random and growing time before another run, so racing writers fall apart.
void ConflictPause(int run);

// Runs `once()` (one whole transaction: begin, statements, commit, returning a Result or an
// expected) again while it fails on a conflict, kTransactionRuns times in all. Every write
// transaction goes through here, so a deadlock on one server and a certification conflict on a
// cluster are handled alike.
template <typename Fn>
auto RetryConflicts(Fn&& once) -> decltype(once()) {
  for (int run = 1;; ++run) {
    auto done = once();
    if (done || run >= kTransactionRuns || !IsConflict(ConflictCause(done.error()))) return done;
    ConflictPause(run);
  }
}

}  // namespace db

using Database = db::Database;
