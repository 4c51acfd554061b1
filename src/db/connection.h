#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/database.h"
#include "db/dsn.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

namespace db {

// The outcome of one statement on one connection. `retryable` says the statement certainly did
// not reach the server and the connection is dead, so running it again elsewhere is safe.
template <typename T>
struct Outcome {
  Result<T> result;
  bool retryable = false;
};

// One client connection with its cache of server-side prepared statements. Used by one thread
// at a time (the pool hands it out exclusively).
class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Also sets the session's statement time limit (cfg.statementTimeout), when it has one.
  static Result<std::unique_ptr<Connection>> Open(const DsnConfig& cfg);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Outcome<Rows> Query(std::string_view sql, const Params& params);
  Outcome<ExecResult> Exec(std::string_view sql, const Params& params);
  // Fixed statements without parameters (transaction control), over the text protocol.
  Outcome<bool> Simple(std::string_view sql);

  Status Ping();
  // Marks the connection as not to be reused (its session state is unknown).
  void Discard() { broken_ = true; }
  // A cheap check that the server has not closed the socket while the connection sat idle.
  bool LooksAlive() const;
  // Set once a statement failed in a way that leaves the connection unusable.
  bool Broken() const { return broken_; }
  // Set once the server refused a statement because its Galera node is not part of the cluster
  // (WSREP has not yet prepared node for application use); implies Broken.
  bool LeftCluster() const { return leftCluster_; }
  // Whether the last failed statement ended (or may have ended) the open transaction: a
  // deadlock, a lock wait or statement time-out, a lost connection, or a failure of our own
  // before the server answered.
  bool LastFailureEndsTransaction() const;
  unsigned long ServerId() const;
  size_t CachedStatements() const { return stmts_.size(); }

  Clock::time_point openedAt;
  Clock::time_point idleSince;

 private:
  Connection(MYSQL* mysql, bool utc);
  Outcome<MYSQL_STMT*> Prepare(std::string_view sql, const Params& params);
  // Prepares (or reuses), binds and executes; the statement's results are the caller's to read.
  Outcome<MYSQL_STMT*> Run(std::string_view sql, const Params& params);
  Error StmtFailure(MYSQL_STMT* stmt);
  Error ConnFailure();
  void Forget(std::string_view sql);
  void LimitStatementTime(std::chrono::milliseconds limit);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  MYSQL* mysql_;
  bool utc_;
  bool broken_ = false;
  bool leftCluster_ = false;
  unsigned lastFailure_ = 0;  // error number of the last failure; 0 when it was not the server's
  struct Cached {
    MYSQL_STMT* stmt;
    uint64_t lastUse;  // the value of uses_ when it last ran
  };
  uint64_t uses_ = 0;
  std::unordered_map<std::string, Cached, Hash, std::equal_to<>> stmts_;
};

// What a failure with this server or client error number means to callers: the server out of
// reach or too busy to answer in time (Unavailable), a key already taken (Conflict), or a fault
// of the statement or the data (Internal).
ErrorKind KindOfDatabaseError(unsigned code);

// Makes sure the client library is initialised for the process and for the calling thread.
void EnsureClientThread();

}  // namespace db
