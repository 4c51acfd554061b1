#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace db {

// A parsed data-source string: user[:password]@net(address)/dbname?option=value&...
struct DsnConfig {
  std::string user;
  std::string password;
  std::string net = "tcp";  // "tcp" or "unix"
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string socket;  // for "unix"
  std::string dbname;

  bool parseTime = false;
  bool utc = true;  // date-times are read as UTC unless loc=Local
  std::string charset = "utf8mb4";
  std::string collation;  // empty: the server's default for the charset

  // Seconds; 0 means no limit.
  unsigned connectTimeout = 10;
  unsigned readTimeout = 60;
  unsigned writeTimeout = 60;

  // wsrep_sync_wait for every session (0-15), -1 to leave the server's default. On a Galera
  // cluster 1 makes each read wait until its node has applied every write committed anywhere in
  // the cluster before the read began, so a caller reads its own writes whichever node serves it.
  int wsrepSyncWait = -1;

  // Not part of the string: the session's statement time limit, set by the caller; 0 for none.
  std::chrono::milliseconds statementTimeout{0};
};

// Errors carry the bare reason ("invalid DSN: missing the slash separating the database name");
// the caller adds its own prefix.
Result<DsnConfig> ParseDsn(std::string_view dsn);

}  // namespace db
