/*
 * Creates a uniquely named database on the server given by the TARNVEL_TEST_DB_* variables, loads
 * db/schema.sql into it, and drops it on destruction. Seeding and checks go through one raw client
 * connection held in conn_, with every statement on it serialized by a process-wide mutex.
 * Statements with bound parameters go through the application's own pool instead, which Db() opens
 * lazily from Dsn(). Failures become std::runtime_error carrying the server error number, SQL
 * state and message.
 */
#include "support/test_db.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include <crypt.h>
#include <fmt/format.h>
#include <mysql.h>

namespace testing_support {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One admin statement at a time, whichever test thread asks.
std::mutex& AdminMutex() {
  // A function-local static, so the mutex is built on first use and shared by every TestDatabase
  // in the process.
  static std::mutex m;
  return m;
}

MYSQL* Admin(void* conn) { return static_cast<MYSQL*>(conn); }

[[noreturn]] void Throw(MYSQL* m, std::string_view what) {
  throw std::runtime_error(fmt::format("{}: Error {} ({}): {}", what, mysql_errno(m), mysql_sqlstate(m), mysql_error(m)));
}

// Statements end with ";" at the end of a line; whole-line comments and blank lines are skipped.
std::vector<std::string> SplitStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream in{std::string(sql)};
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are dropped. The leading indent is kept and re-added below, so statements keep
    // their layout.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    std::string_view trimmed(line);
    trimmed.remove_prefix(first);
    if (trimmed.starts_with("--") || trimmed.starts_with("#")) continue;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r')) {
      trimmed.remove_suffix(1);
    }
    // Only a semicolon at the very end of a trimmed line ends a statement, and the semicolon
    // itself is dropped. Example: the lines "CREATE TABLE t (" and "  id INT);" give one
    // statement, "CREATE TABLE t (\n  id INT)".
    bool ends = trimmed.ends_with(';');
    if (ends) trimmed.remove_suffix(1);
    if (!current.empty()) current += '\n';
    current += line.substr(0, first);
    current += trimmed;
    if (ends) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  // A last statement without a trailing ";" is still kept, unless it is only whitespace.
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(std::move(current));
  return out;
}

void RunOne(MYSQL* m, const std::string& stmt) {
  if (mysql_real_query(m, stmt.data(), stmt.size()) != 0) Throw(m, "test database: " + stmt.substr(0, 200));
  // Every result of a multi-statement query must be fetched and freed before the connection takes
  // the next query, so this walks all of them.
  do {
    if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  } while (mysql_next_result(m) == 0);
}

std::string UniqueName(std::string_view hint) {
  static std::atomic<int> counter{0};
  std::string clean;
  for (char c : hint) {
    // At most 16 characters of the hint are kept. Lower-case letters, digits and "_" stay as they
    // are, upper-case letters are folded to lower case, and everything else is dropped.
    if (clean.size() >= 16) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') clean.push_back(c);
    else if (c >= 'A' && c <= 'Z') clean.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  std::random_device rd;
  // The process id, a per-process counter and 24 random bits keep names apart across parallel test
  // processes and repeated suites. For example, hint "Auth-Flow" gives "tv_authflow_<pid>_0_"
  // followed by six hex digits.
  return fmt::format("tv_{}_{}_{}_{:06x}", clean, ::getpid(), counter.fetch_add(1), rd() & 0xffffff);
}

}  // namespace

TestDbSettings TestDbFromEnv() {
  TestDbSettings s;
  s.host = Env("TARNVEL_TEST_DB_HOST");
  s.user = Env("TARNVEL_TEST_DB_USER");
  s.password = Env("TARNVEL_TEST_DB_PASSWORD");
  s.socket = Env("TARNVEL_TEST_DB_SOCKET");
  std::string port = Env("TARNVEL_TEST_DB_PORT");
  // An unset port falls back to 3306; a non-numeric value becomes 0 through atoi.
  s.port = port.empty() ? 3306 : std::atoi(port.c_str());
  return s;
}

std::unique_ptr<TestDatabase> TestDatabase::Create(std::string_view hint) {
  TestDbSettings s = TestDbFromEnv();
  // No host configured means no database: the caller gets nullptr, and TARNVEL_REQUIRE_DB then
  // skips the test.
  if (s.host.empty()) return nullptr;

  std::unique_ptr<TestDatabase> db(new TestDatabase());
  db->name_ = UniqueName(hint);
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) throw std::runtime_error("test database: mysql_init failed");
  db->conn_ = m;  // from here on the destructor cleans up
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Forcing TCP keeps the admin connection on host and port, matching the tcp form that Dsn()
  // hands to the server.
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  // CLIENT_MULTI_STATEMENTS allows one query with several statements, which the result loop in
  // RunOne is written to drain.
  if (mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr, s.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    Throw(m, "test database: connect");
  }
  RunOne(m, fmt::format("CREATE DATABASE `{}` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", db->name_));
  if (mysql_select_db(m, db->name_.c_str()) != 0) Throw(m, "test database: select");

  std::string path = std::string(TARNVEL_SOURCE_DIR) + "/db/schema.sql";
  std::ifstream file(path);
  if (!file) throw std::runtime_error("test database: cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  // Exec splits the file with SplitStatements, so every schema statement must end with ";" at a
  // line end.
  db->Exec(text.str());
  return db;
}

TestDatabase::~TestDatabase() {
  // The application pool is closed and released before the drop, so no pooled connection is still
  // using the database when it is removed.
  if (db_) (void)db_->Close();
  db_.reset();
  if (MYSQL* m = Admin(conn_)) {
    if (!name_.empty()) {
      std::string drop = fmt::format("DROP DATABASE IF EXISTS `{}`", name_);
      // The result of the drop is ignored, so the destructor never throws.
      mysql_real_query(m, drop.data(), drop.size());
    }
    mysql_close(m);
  }
}

std::string TestDatabase::Dsn() const {
  TestDbSettings s = TestDbFromEnv();
  // User, password, host and port are read from the environment again on each call; only the name
  // is stored.
  return fmt::format("{}:{}@tcp({}:{})/{}?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci",
                     s.user, s.password, s.host, s.port, name_);
}

std::shared_ptr<Database> TestDatabase::Db() {
  // Held while the pool is created, so concurrent first calls open only one pool.
  std::lock_guard lock(AdminMutex());
  if (!db_) {
    auto opened = db::Database::Open(Dsn());
    if (!opened) throw std::runtime_error("test database: " + opened.error().Text());
    db_ = *opened;
  }
  return db_;
}

int64_t TestDatabase::RunBound(std::string_view sql, const db::Params& params) {
  // Runs on the shared pool rather than on conn_, and the admin mutex is not held while the
  // statement executes.
  auto done = Db()->ExecParams(Context::Detached(), sql, params);
  if (!done) throw std::runtime_error("test database: " + done.error().Text() + ": " + std::string(sql.substr(0, 200)));
  return static_cast<int64_t>(done->lastInsertId);
}

void TestDatabase::Exec(std::string_view sql) {
  std::lock_guard lock(AdminMutex());
  for (const auto& stmt : SplitStatements(sql)) RunOne(Admin(conn_), stmt);
}

int64_t TestDatabase::Insert(std::string_view sql) {
  std::lock_guard lock(AdminMutex());
  RunOne(Admin(conn_), std::string(sql));
  // Read while the mutex is still held, so no other statement on conn_ can change the last insert
  // id in between.
  return static_cast<int64_t>(mysql_insert_id(Admin(conn_)));
}

std::vector<std::vector<std::optional<std::string>>> TestDatabase::Query(std::string_view sql) {
  std::lock_guard lock(AdminMutex());
  MYSQL* m = Admin(conn_);
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) Throw(m, "test database: " + std::string(sql.substr(0, 200)));
  std::vector<std::vector<std::optional<std::string>>> out;
  MYSQL_RES* res = mysql_store_result(m);
  // A null result is normal for a statement that returns no columns; when columns were expected,
  // it means fetching failed.
  if (res == nullptr) {
    if (mysql_field_count(m) != 0) Throw(m, "test database: store result");
    return out;
  }
  unsigned columns = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    auto& values = out.emplace_back(columns);
    for (unsigned i = 0; i < columns; ++i) {
      // SQL NULL stays an empty optional. The length array keeps values that contain zero bytes
      // whole.
      if (row[i] != nullptr) values[i].emplace(row[i], lengths[i]);
    }
  }
  mysql_free_result(res);
  // Extra result sets from multiple statements are discarded, so conn_ is ready for the next
  // query.
  while (mysql_next_result(m) == 0) {
    if (MYSQL_RES* extra = mysql_store_result(m)) mysql_free_result(extra);
  }
  return out;
}

int64_t TestDatabase::QueryInt(std::string_view sql) {
  auto text = QueryText(sql);
  if (!text) throw std::runtime_error("test database: NULL from " + std::string(sql));
  // std::stoll throws if the text does not start with a number.
  return std::stoll(*text);
}

std::optional<std::string> TestDatabase::QueryText(std::string_view sql) {
  auto rows = Query(sql);
  // Only the first column of the first row is used. An empty result throws, while a NULL cell
  // returns an empty optional.
  if (rows.empty() || rows.front().empty()) throw std::runtime_error("test database: no rows from " + std::string(sql));
  return rows.front().front();
}

int64_t TestDatabase::AddUser(std::string_view username, std::string_view role, std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Asks for a bcrypt setting with cost 10; no random bytes are passed, so crypt_gensalt_rn draws
  // its own.
  if (crypt_gensalt_rn("$2b$", 10, nullptr, 0, setting, sizeof setting) == nullptr) {
    throw std::runtime_error("test database: crypt_gensalt_rn failed");
  }
  crypt_data data{};
  std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting, &data, sizeof data);
  // crypt_rn reports failure with null or with a string starting with "*", and neither may be
  // stored as a hash.
  if (hash == nullptr || hash[0] == '*') throw std::runtime_error("test database: crypt_rn failed");

  auto quote = [&](std::string_view v) {
    // Escaping at most doubles each byte, plus one for the terminator, which sets the buffer size.
    // The result is then cut to the length mysql_real_escape_string reports.
    std::string out(v.size() * 2 + 1, '\0');
    // The lock covers only the escape call on conn_ and is released before Insert takes it again,
    // so the locking is never nested.
    std::lock_guard lock(AdminMutex());
    out.resize(mysql_real_escape_string(Admin(conn_), out.data(), v.data(), v.size()));
    return "'" + out + "'";
  };
  std::string user = quote(username);
  // {0} appears twice, so username and nickname get the same quoted value; the email is the
  // username followed by "@example.com".
  return Insert(fmt::format(
      "INSERT INTO users (username, nickname, email, password, avatar, description, face_photo, role, "
      "created_at, updated_at) VALUES ({0}, {0}, {1}, {2}, '', '', '', {3}, NOW(), NOW())",
      user, quote(std::string(username) + "@example.com"), quote(hash), quote(role)));
}

}  // namespace testing_support
