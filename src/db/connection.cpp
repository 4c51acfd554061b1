#include "db/connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <variant>
#include <vector>

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>

#include "util/log.h"
#include "util/metrics.h"

namespace db {
namespace {

// Statements kept per connection; beyond this the least recently used one is closed. Each one
// holds some kilobytes in the client library even between uses, times every pooled connection:
// the listings' filter, order and page-size combinations alone make dozens of texts, and at 256
// per connection they had grown the process by a quarter. The hot statements stay cached.
constexpr size_t kMaxCachedStatements = 64;

Error FormatError(unsigned code, const char* sqlstate, const char* message) {
  if (sqlstate == nullptr || *sqlstate == '\0') {
    return Error(KindOfDatabaseError(code), fmt::format("Error {}: {}", code, message), code);
  }
  return Error(KindOfDatabaseError(code), fmt::format("Error {} ({}): {}", code, sqlstate, message), code);
}

// Errors after which the connection cannot carry another statement.
bool IsConnectionError(unsigned code) {
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_MALFORMED_PACKET:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_ABORTING_CONNECTION:
    case ER_NET_PACKETS_OUT_OF_ORDER:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
    case ER_NEW_ABORTING_CONNECTION:
      return true;
    default:
      return false;
  }
}

// What a Galera node answers while it is not part of the primary component (cut off from the
// others, or still joining): it refuses every statement, so the connection is useless until the
// node is back, and the balancer will have sent a new connection to another node by then.
bool IsNodeNotReady(unsigned code) { return code == ER_UNKNOWN_COM_ERROR; }

// MariaDB's per-session limit, in seconds; MySQL knows only a limit for reads, in milliseconds.
constexpr std::string_view kSetStatementTime = "SET SESSION max_statement_time = {:.3f}";
constexpr std::string_view kSetExecutionTime = "SET SESSION max_execution_time = {}";

std::once_flag statementTimeWarning;

struct ThreadGuard {
  ThreadGuard() { mysql_thread_init(); }
  ~ThreadGuard() { mysql_thread_end(); }
};

}  // namespace

ErrorKind KindOfDatabaseError(unsigned code) {
  if (IsConnectionError(code) || IsNodeNotReady(code)) return ErrorKind::Unavailable;
  switch (code) {
    case CR_UNKNOWN_HOST:
    case CR_IPSOCK_ERROR:
    case CR_SOCKET_CREATE_ERROR:
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
    case ER_STATEMENT_TIMEOUT:
      return ErrorKind::Unavailable;
    case ER_DUP_ENTRY:
      return ErrorKind::Conflict;
    default:
      return ErrorKind::Internal;
  }
}

void EnsureClientThread() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  thread_local ThreadGuard guard;
  (void)guard;
}

Result<std::unique_ptr<Connection>> Connection::Open(const DsnConfig& cfg) {
  EnsureClientThread();
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) return Fail("failed to allocate a MySQL connection handle");

  mysql_options(m, MYSQL_SET_CHARSET_NAME, cfg.charset.c_str());
  std::string init;
  if (!cfg.collation.empty()) {
    // Both names were checked to be plain identifiers when the data-source string was parsed.
    init = "SET NAMES " + cfg.charset + " COLLATE " + cfg.collation;
    mysql_options(m, MYSQL_INIT_COMMAND, init.c_str());
  }
  if (cfg.connectTimeout > 0) mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &cfg.connectTimeout);
  if (cfg.readTimeout > 0) mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &cfg.readTimeout);
  if (cfg.writeTimeout > 0) mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &cfg.writeTimeout);
  // The pool replaces dead connections itself; a silent reconnect would lose session state.
  my_bool reconnect = 0;
  mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
  unsigned int localInfile = 0;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  unsigned int protocol = cfg.net == "unix" ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);

  // No CLIENT_FOUND_ROWS: affected rows count changed rows only.
  const char* dbname = cfg.dbname.empty() ? nullptr : cfg.dbname.c_str();
  const char* socket = cfg.net == "unix" ? cfg.socket.c_str() : nullptr;
  if (mysql_real_connect(m, cfg.host.c_str(), cfg.user.c_str(), cfg.password.c_str(), dbname, cfg.port,
                         socket, 0) == nullptr) {
    Error e = FormatError(mysql_errno(m), mysql_sqlstate(m), mysql_error(m));
    mysql_close(m);
    return Fail(e);
  }
  auto conn = std::unique_ptr<Connection>(new Connection(m, cfg.utc));
  conn->openedAt = conn->idleSince = Clock::now();
  if (cfg.statementTimeout.count() > 0) conn->LimitStatementTime(cfg.statementTimeout);
  if (cfg.wsrepSyncWait >= 0) {
    // Asked for so that reads see the caller's own writes: a connection without it is refused
    // rather than used with weaker reads.
    auto set = conn->Simple(fmt::format("SET SESSION wsrep_sync_wait = {}", cfg.wsrepSyncWait));
    if (!set.result) return Fail(set.result.error());
  }
  return conn;
}

Connection::Connection(MYSQL* mysql, bool utc) : mysql_(mysql), utc_(utc) {}

void Connection::LimitStatementTime(std::chrono::milliseconds limit) {
  auto set = Simple(fmt::format(kSetStatementTime, static_cast<double>(limit.count()) / 1000.0));
  if (!set.result && lastFailure_ == ER_UNKNOWN_SYSTEM_VARIABLE) {
    set = Simple(fmt::format(kSetExecutionTime, limit.count()));
  }
  if (!set.result) {
    // The connection still works, only without the limit; said once, not per connection.
    std::call_once(statementTimeWarning, [&] {
      logx::Line("Warning: failed to set the statement time limit: {}", set.result.error().Text());
    });
  }
}

bool Connection::LastFailureEndsTransaction() const {
  if (broken_) return true;
  switch (lastFailure_) {
    case 0:
    case ER_LOCK_DEADLOCK:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_TABLE_FULL:
    case ER_STATEMENT_TIMEOUT:
    case ER_QUERY_INTERRUPTED:
    case ER_ERROR_DURING_COMMIT:
      return true;
    default:
      return lastFailure_ >= CR_MIN_ERROR && lastFailure_ <= CR_MAX_ERROR;
  }
}

Connection::~Connection() {
  EnsureClientThread();
  for (auto& [sql, cached] : stmts_) mysql_stmt_close(cached.stmt);
  mysql_close(mysql_);
}

unsigned long Connection::ServerId() const { return mysql_thread_id(mysql_); }

Error Connection::StmtFailure(MYSQL_STMT* stmt) {
  metrics::Count(metrics::databaseErrors);
  unsigned code = mysql_stmt_errno(stmt);
  lastFailure_ = code;
  if (IsConnectionError(code)) broken_ = true;
  if (IsNodeNotReady(code)) broken_ = leftCluster_ = true;
  return FormatError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

Error Connection::ConnFailure() {
  metrics::Count(metrics::databaseErrors);
  unsigned code = mysql_errno(mysql_);
  lastFailure_ = code;
  if (IsConnectionError(code)) broken_ = true;
  if (IsNodeNotReady(code)) broken_ = leftCluster_ = true;
  return FormatError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

void Connection::Forget(std::string_view sql) {
  if (auto it = stmts_.find(sql); it != stmts_.end()) {
    mysql_stmt_close(it->second.stmt);
    stmts_.erase(it);
  }
}

Outcome<MYSQL_STMT*> Connection::Prepare(std::string_view sql, const Params& params) {
  MYSQL_STMT* stmt = nullptr;
  ++uses_;
  if (auto it = stmts_.find(sql); it != stmts_.end()) {
    stmt = it->second.stmt;
    it->second.lastUse = uses_;
  } else {
    if (stmts_.size() >= kMaxCachedStatements) {
      auto oldest = std::min_element(stmts_.begin(), stmts_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      mysql_stmt_close(oldest->second.stmt);
      stmts_.erase(oldest);
    }
    stmt = mysql_stmt_init(mysql_);
    if (stmt == nullptr) return {Fail(ConnFailure()), false};
    my_bool update = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update);
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
      Error e = StmtFailure(stmt);
      mysql_stmt_close(stmt);
      // Nothing ran yet: a dead connection makes this safe to repeat elsewhere.
      return {Fail(e), broken_};
    }
    stmts_.emplace(std::string(sql), Cached{stmt, uses_});
  }

  unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != params.size()) {
    return {Fail(fmt::format("sql: expected {} arguments, got {}", expected, params.size())), false};
  }
  return {stmt, false};
}

namespace {

struct ParamBinds {
  std::vector<MYSQL_BIND> binds;
  std::vector<unsigned long> lengths;

  explicit ParamBinds(const Params& params) : binds(params.size()), lengths(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
              b.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<V, int64_t>) {
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              b.buffer = const_cast<int64_t*>(&v);
            } else if constexpr (std::is_same_v<V, double>) {
              b.buffer_type = MYSQL_TYPE_DOUBLE;
              b.buffer = const_cast<double*>(&v);
            } else {
              b.buffer_type = MYSQL_TYPE_STRING;
              b.buffer = const_cast<char*>(v.data());
              b.buffer_length = v.size();
              lengths[i] = v.size();
              b.length = &lengths[i];
            }
          },
          params[i]);
    }
  }
};

}  // namespace

Outcome<MYSQL_STMT*> Connection::Run(std::string_view sql, const Params& params) {
  EnsureClientThread();
  lastFailure_ = 0;
  auto prepared = Prepare(sql, params);
  if (!prepared.result) return prepared;
  MYSQL_STMT* stmt = *prepared.result;

  ParamBinds in(params);
  if (!params.empty() && mysql_stmt_bind_param(stmt, in.binds.data()) != 0) return {Fail(StmtFailure(stmt)), false};
  if (mysql_stmt_execute(stmt) != 0) {
    unsigned code = mysql_stmt_errno(stmt);
    Error e = StmtFailure(stmt);
    // "Gone away" means the request was never written, and a node out of the cluster refuses a
    // statement without running it: either way it is safe to run elsewhere.
    bool retryable = broken_ && (code == CR_SERVER_GONE_ERROR || IsNodeNotReady(code));
    if (!broken_) Forget(sql);
    return {Fail(e), retryable};
  }
  return {stmt, false};
}

Outcome<Rows> Connection::Query(std::string_view sql, const Params& params) {
  auto ran = Run(sql, params);
  if (!ran.result) return {std::unexpected(ran.result.error()), ran.retryable};
  MYSQL_STMT* stmt = *ran.result;

  Rows rows;
  unsigned columns = mysql_stmt_field_count(stmt);
  if (columns == 0) return {std::move(rows), false};

  if (mysql_stmt_store_result(stmt) != 0) {
    Error e = StmtFailure(stmt);
    mysql_stmt_free_result(stmt);
    return {Fail(e), false};
  }
  // Metadata taken after storing the rows carries each column's longest value.
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == nullptr) {
    Error e = StmtFailure(stmt);
    mysql_stmt_free_result(stmt);
    return {Fail(e), false};
  }
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);

  std::vector<MYSQL_BIND> out(columns);
  std::vector<std::vector<char>> buffers(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns), truncated(columns);
  rows.names->reserve(columns);
  for (unsigned i = 0; i < columns; ++i) {
    rows.names->emplace_back(fields[i].name, fields[i].name_length);
    // Every column is read as text; numbers and date-times are converted by the client library.
    // The library shortens a number that does not fit without reporting it, so fixed-size
    // values get room for their longest text whatever max_length says (a fixed-point double
    // can run to some 330 digits).
    bool floating = fields[i].type == MYSQL_TYPE_DOUBLE || fields[i].type == MYSQL_TYPE_FLOAT;
    buffers[i].resize(std::max<unsigned long>(fields[i].max_length, floating ? 400 : 64) + 1);
    out[i].buffer_type = MYSQL_TYPE_STRING;
    out[i].buffer = buffers[i].data();
    out[i].buffer_length = buffers[i].size();
    out[i].length = &lengths[i];
    out[i].is_null = &nulls[i];
    out[i].error = &truncated[i];
  }

  Outcome<Rows> outcome{std::move(rows), false};
  if (mysql_stmt_bind_result(stmt, out.data()) != 0) {
    outcome = {Fail(StmtFailure(stmt)), false};
  } else {
    outcome.result->rows.reserve(mysql_stmt_num_rows(stmt));
    std::shared_ptr<const std::vector<std::string>> names = outcome.result->names;
    while (true) {
      int rc = mysql_stmt_fetch(stmt);
      if (rc == MYSQL_NO_DATA) break;
      if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
        outcome = {Fail(StmtFailure(stmt)), false};
        break;
      }
      std::vector<std::optional<std::string>> values(columns);
      bool failed = false;
      for (unsigned i = 0; i < columns && !failed; ++i) {
        if (nulls[i]) continue;
        if (!truncated[i]) {
          values[i].emplace(buffers[i].data(), lengths[i]);
          continue;
        }
        // A value longer than the metadata promised: read it again with room for all of it.
        std::string value(lengths[i] + 1, '\0');
        unsigned long length = 0;
        my_bool isNull = 0;
        MYSQL_BIND b{};
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = value.data();
        b.buffer_length = value.size();
        b.length = &length;
        b.is_null = &isNull;
        if (mysql_stmt_fetch_column(stmt, &b, i, 0) != 0) {
          outcome = {Fail(StmtFailure(stmt)), false};
          failed = true;
          break;
        }
        value.resize(std::min<size_t>(length, value.size()));
        values[i] = std::move(value);
      }
      if (failed) break;
      outcome.result->rows.emplace_back(std::move(values), names, utc_);
    }
  }
  mysql_free_result(meta);
  mysql_stmt_free_result(stmt);
  return outcome;
}

Outcome<ExecResult> Connection::Exec(std::string_view sql, const Params& params) {
  auto ran = Run(sql, params);
  if (!ran.result) return {std::unexpected(ran.result.error()), ran.retryable};
  MYSQL_STMT* stmt = *ran.result;

  ExecResult result;
  result.affectedRows = mysql_stmt_affected_rows(stmt);
  result.lastInsertId = mysql_stmt_insert_id(stmt);
  if (mysql_stmt_field_count(stmt) > 0) {
    // A statement that returns rows: drain them so the connection stays usable.
    if (mysql_stmt_store_result(stmt) != 0) {
      Error e = StmtFailure(stmt);
      mysql_stmt_free_result(stmt);
      return {Fail(e), false};
    }
    mysql_stmt_free_result(stmt);
  }
  return {result, false};
}

Outcome<bool> Connection::Simple(std::string_view sql) {
  EnsureClientThread();
  lastFailure_ = 0;
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    unsigned code = mysql_errno(mysql_);
    Error e = ConnFailure();
    return {Fail(e), broken_ && (code == CR_SERVER_GONE_ERROR || IsNodeNotReady(code))};
  }
  if (mysql_field_count(mysql_) > 0) {
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  }
  return {true, false};
}

Status Connection::Ping() {
  EnsureClientThread();
  if (mysql_ping(mysql_) != 0) {
    Error e = ConnFailure();
    broken_ = true;
    return Fail(e);
  }
  return {};
}

bool Connection::LooksAlive() const {
  int fd = static_cast<int>(mysql_get_socket(mysql_));
  if (fd < 0) return false;
  // An idle connection has nothing to read; readable means end of stream or an error packet
  // the server sent before closing it.
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready < 0) return errno == EINTR;
  return ready == 0;
}

}  // namespace db
