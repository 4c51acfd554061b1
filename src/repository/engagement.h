#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/database.h"
#include "http/json.h"
#include "util/context.h"
#include "util/error.h"

// Likes, collections and view counters, shared by the three kinds. A kind differs only in its
// own table's statements and in its error texts, so each kind is one descriptor.
namespace engagement {

// Statements that name the kind's own table: a table or column name cannot be a "?" parameter.
struct CounterSql {
  std::string_view addLove, dropLove, readLoves;
  std::string_view addCollection, dropCollection, readCollections;
  std::string_view addView, readViews;
};

// Prefixes put before the database's text when the row write fails.
struct WriteTexts {
  std::string_view insertFailed;
  std::string_view deleteFailed;
};

struct Kind {
  std::string_view literal;  // resource_type of likes, collections and comments
  CounterSql counters;
  WriteTexts like;
  WriteTexts collect;
};

extern const Kind kTool;
extern const Kind kProject;
extern const Kind kCourse;

// Which of the two per-user tables an operation writes.
enum class Mark { Like, Collect };

// The unique keys keep one row per user and object; a racing second insert fails with the
// duplicate-key error, which callers treat as "already there".
bool IsDuplicateKey(const Error& error);
// InnoDB breaks a lock cycle among racing writers by failing one of them with a deadlock, which
// rolls its transaction back; the failed request simply runs its write again.
bool IsDeadlock(const Error& error);

// Where a write of a caller's row and its counter stopped.
struct WriteFailure {
  Error cause;  // the database's own text
  bool atRow;   // the row statement (or the transaction around it) failed, not the counter
};
using WriteStatus = std::expected<void, WriteFailure>;

// Inserts the caller's row and raises its counter in one transaction, so that a racing removal
// that sees the row can never lower the counter (floored at 0) before it was raised. A duplicate
// key (a racing twin request) is success without a change. With counterMustSucceed false a failed
// counter update is ignored and the row kept. Deadlocks among racing writers are retried.
WriteStatus InsertCounted(Database& db, const Context& ctx, std::string_view insertSql, const db::Params& row,
                          std::string_view raiseSql, const db::Params& counter, bool counterMustSucceed);
// Deletes the caller's row and lowers the counter (when lowerSql is not empty) in one transaction,
// only when this request removed a row. Deadlocks are retried as for inserts.
WriteStatus DeleteCounted(Database& db, const Context& ctx, std::string_view deleteSql, const db::Params& row,
                          std::string_view lowerSql, const db::Params& counter, bool counterMustSucceed);

// Adds the caller's row and raises the counter; a repeat writes nothing and succeeds.
Status Add(Database& db, const Context& ctx, const Kind& kind, Mark mark, int64_t userID, std::string_view id);
// Removes the caller's row and lowers the counter (floor 0); removing nothing succeeds.
Status Remove(Database& db, const Context& ctx, const Kind& kind, Mark mark, int64_t userID,
              std::string_view id);
// views + 1; the bare database error on failure.
Status AddView(Database& db, const Context& ctx, const Kind& kind, std::string_view id);
// A counter of the kind's row (one of its CounterSql reads).
Result<int64_t> ReadCounter(Database& db, const Context& ctx, std::string_view sql, std::string_view id);

// The "data" objects of the answers.
http::Json LikeData(std::string_view countKey, bool liked, int64_t count);
http::Json CollectData(bool collected, int64_t count);
http::Json ViewData(int64_t views);

}  // namespace engagement
