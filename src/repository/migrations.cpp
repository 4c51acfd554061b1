/*
 * Loads numbered SQL migration files from a folder and applies to a database those it has not
 * recorded yet. LoadMigrations reads, checks and hashes the files and returns them ascending by
 * version; Migrate takes that list. Migrate opens one connection without read or write timeouts
 * and takes a server-wide named lock, unless only the status is asked. It then reads or creates
 * the schema_migrations ledger, warns about recorded versions that are unknown or whose checksum
 * changed, and hands each pending migration to RunOne. RunOne splits the file with
 * SplitSqlStatements and runs it between START TRANSACTION and COMMIT, together with its ledger
 * row.
 */
#include "repository/migrations.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "db/connection.h"
#include "db/dsn.h"

namespace db {
namespace {

// The bookkeeping table belongs to the runner, not to any migration, so a database of any age
// can be asked what it has.
constexpr std::string_view kCreateLedger =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "  version INT NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(255) NOT NULL,\n"
    "  checksum CHAR(64) NOT NULL,\n"
    "  applied_at DATETIME NOT NULL\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";
// DATABASE() limits every table count to the database the DSN names.
constexpr std::string_view kLedgerExists =
    "SELECT COUNT(*) FROM information_schema.tables "
    "WHERE table_schema = DATABASE() AND table_name = 'schema_migrations'";
// Counting every table except the ledger tells an empty database apart from one that was loaded
// before migrations existed.
constexpr std::string_view kOtherTables =
    "SELECT COUNT(*) FROM information_schema.tables "
    "WHERE table_schema = DATABASE() AND table_name <> 'schema_migrations'";
// Tables every tarnvel database has had since the first release: a database holding none of
// them is somebody else's.
constexpr std::string_view kOwnTables =
    "SELECT COUNT(*) FROM information_schema.tables "
    "WHERE table_schema = DATABASE() AND table_name IN ('users', 'tools', 'projects', 'courses')";
// The time comes back as text so that warnings and the status listing can print it unchanged.
constexpr std::string_view kSelectApplied =
    "SELECT version, name, checksum, DATE_FORMAT(applied_at, '%Y-%m-%d %H:%i:%s') "
    "FROM schema_migrations ORDER BY version";
constexpr std::string_view kRecord =
    "INSERT INTO schema_migrations (version, name, checksum, applied_at) VALUES (?, ?, ?, NOW())";
// Lock names are limited to 64 characters; the database name keeps two databases of one server
// from waiting for each other.
constexpr std::string_view kLock = "SELECT GET_LOCK(LEFT(CONCAT('tarnvel-migrate:', DATABASE()), 64), ?)";
// GET_LOCK waits this many seconds at most and then returns 0 instead of 1.
constexpr int64_t kLockWaitSeconds = 600;

// The whole file name must match: "0003_add_index.sql" gives "0003" and "add_index", while
// "3_x.sql" or an upper-case name does not match.
const std::regex kFileName(R"(([0-9]{4})_([a-z0-9_]+)\.sql)");

// SHA-256 gives 32 bytes, written as 64 lower-case hex digits, which fills the ledger's CHAR(64)
// checksum exactly.
std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Pads the version to four digits, so 7 and "init" give "0007_init", the same form as the file
// name.
std::string Label(int version, std::string_view name) { return fmt::format("{:04d}_{}", version, name); }

// The start of a statement, on one line, for an error message.
std::string Excerpt(std::string_view sql) {
  // Newlines, tabs and carriage returns become spaces, and runs of spaces shrink to one. At 80
  // characters the text is cut and "..." is appended.
  std::string flat;
  for (char c : sql) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
    flat.push_back(c);
    if (flat.size() >= 80) return flat + "...";
  }
  return flat;
}

struct Applied {
  std::string name;
  std::string checksum;
  std::string at;
};

template <typename T>
Result<T> Take(Outcome<T> outcome) {
  return std::move(outcome.result);
}

// Reads the first column of the first row; a statement that returns no row fails with NoRows.
Result<int64_t> Count(Connection& conn, std::string_view sql) {
  auto rows = Take(conn.Query(sql, {}));
  if (!rows) return Fail(rows.error());
  if (rows->Empty()) return Fail(NoRows());
  return (*rows)[0].Int(0);
}

// Any failure rolls the transaction back, ignoring the rollback's own result, and names the
// migration and where it stopped, e.g. "migration 0002_x failed at "CREATE TABLE ...": <database
// text>".
Status RunOne(Connection& conn, const Migration& m) {
  if (auto begun = Take(conn.Simple("START TRANSACTION")); !begun) return Fail(begun.error());
  auto fail = [&](const Error& e, std::string_view what) {
    (void)conn.Simple("ROLLBACK");
    return Fail(fmt::format("migration {} failed at {}: {}", m.Label(), what, e.Text()));
  };
  for (const auto& statement : SplitSqlStatements(m.sql)) {
    if (auto done = Take(conn.Simple(statement)); !done) return fail(done.error(), "\"" + Excerpt(statement) + "\"");
  }
  if (auto recorded = Take(conn.Exec(kRecord, MakeParams(m.version, m.name, m.checksum))); !recorded) {
    return fail(recorded.error(), "recording it in schema_migrations");
  }
  if (auto committed = Take(conn.Simple("COMMIT")); !committed) return fail(committed.error(), "COMMIT");
  return {};
}

}  // namespace

std::string Migration::Label() const { return db::Label(version, name); }

// Lines are trimmed at the end, and empty lines or lines starting with -- or # are dropped. A
// statement ends only where a line ends with ';', so "a; b;" on one line stays one statement, "a;
// b". Text after the last semicolon is still kept as a final statement.
std::vector<std::string> SplitSqlStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream in{std::string(sql)};
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string_view body = std::string_view(line).substr(first);
    if (body.starts_with("--") || body.starts_with("#")) continue;
    const bool ends = line.back() == ';';
    if (ends) line.pop_back();
    if (!current.empty()) current += '\n';
    current += line;
    if (ends) {
      if (current.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
      current.clear();
    }
  }
  if (current.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
  return out;
}

Result<std::vector<Migration>> LoadMigrations(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return Fail(fmt::format("cannot read the migrations folder {}: {}", dir.string(), ec.message()));

  // By name, so that what is reported about a folder does not depend on the file system's order.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : it) {
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  // Sorting by path also puts the versions in order, because all names share the four-digit
  // prefix.
  std::sort(files.begin(), files.end());

  std::map<int, Migration> byVersion;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    std::smatch match;
    if (!std::regex_match(file, match, kFileName)) {
      // One wrongly named .sql file fails the whole load rather than being skipped.
      return Fail(fmt::format("migration file {} is not named NNNN_name.sql (lower-case name)", file));
    }
    Migration m;
    m.version = std::stoi(match[1].str());
    m.name = match[2].str();
    if (m.version == 0) return Fail(fmt::format("migration file {}: versions start at 0001", file));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened or read leaves the stream failed, so the check comes after
    // the copy.
    if (!in) return Fail(fmt::format("cannot read migration file {}", path.string()));
    m.sql = text.str();
    m.checksum = Sha256Hex(m.sql);
    // Two files with one number, e.g. 0002_a.sql and 0002_b.sql, fail with both names.
    if (auto [at, added] = byVersion.emplace(m.version, m); !added) {
      return Fail(fmt::format("migrations {} and {} have the same number", at->second.Label(), m.Label()));
    }
  }
  if (byVersion.empty()) return Fail(fmt::format("no migrations (NNNN_name.sql) in {}", dir.string()));
  std::vector<Migration> out;
  // The map yields ascending versions, which is the order in which Migrate applies them.
  for (auto& [version, m] : byVersion) out.push_back(std::move(m));
  return out;
}

Result<MigrateReport> Migrate(const std::string& dsn, const std::vector<Migration>& migrations,
                              const MigrateOptions& options, const std::function<void(const std::string&)>& say) {
  auto cfg = ParseDsn(dsn);
  if (!cfg) return Fail(cfg.error().Wrap("invalid DATABASE_URL: "));
  if (cfg->dbname.empty()) return Fail("DATABASE_URL names no database");
  // Building an index on a large table takes longer than any ordinary statement.
  cfg->readTimeout = 0;
  cfg->writeTimeout = 0;
  auto opened = Connection::Open(*cfg);
  if (!opened) return Fail(opened.error().Wrap("cannot reach the database: "));
  Connection& conn = **opened;

  if (!options.statusOnly) {
    auto locked = Take(conn.Query(kLock, MakeParams(kLockWaitSeconds)));
    if (!locked) return Fail(locked.error().Wrap("cannot take the migration lock: "));
    // GET_LOCK returns NULL on an error, and IntOr reads that as 0, so an error gets the same
    // message as a timeout.
    if (locked->Empty() || locked->rows[0].IntOr(0, 0) != 1) {
      return Fail(fmt::format("another migration of this database still runs after {} s of waiting",
                              kLockWaitSeconds));
    }
  }

  auto ledger = Count(conn, kLedgerExists);
  if (!ledger) return Fail(ledger.error().Wrap("cannot read the database's tables: "));
  std::map<int, Applied> applied;
  // Without a ledger nothing counts as applied, so every migration is pending, including for an
  // adopted database.
  if (*ledger == 0) {
    auto tables = Count(conn, kOtherTables);
    if (!tables) return Fail(tables.error().Wrap("cannot read the database's tables: "));
    if (*tables > 0) {
      auto own = Count(conn, kOwnTables);
      if (!own) return Fail(own.error().Wrap("cannot read the database's tables: "));
      // Tables exist, but none of the expected names is among them, so the run stops before
      // writing anything.
      if (*own == 0) {
        return Fail(fmt::format("the database {} holds {} tables, none of them tarnvel's; is DATABASE_URL right?",
                                cfg->dbname, *tables));
      }
      say(fmt::format("the database has {} tables but no schema_migrations: it was loaded from db/schema.sql "
                      "before migrations existed, and is adopted as of {} (missing tables are created)",
                      *tables, migrations.empty() ? std::string("0001") : migrations.front().Label()));
    }
    // A status-only run never writes, not even the ledger.
    if (!options.statusOnly) {
      if (auto made = Take(conn.Simple(kCreateLedger)); !made) {
        return Fail(made.error().Wrap("cannot create schema_migrations: "));
      }
    }
  } else {
    auto rows = Take(conn.Query(kSelectApplied, {}));
    if (!rows) return Fail(rows.error().Wrap("cannot read schema_migrations: "));
    for (const auto& row : *rows) {
      applied[static_cast<int>(row.IntOr(0))] = Applied{row.TextOr(1), row.TextOr(2), row.TextOr(3)};
    }
  }

  MigrateReport report;
  std::map<int, const Migration*> known;
  for (const auto& m : migrations) known[m.version] = &m;
  for (const auto& [version, a] : applied) {
    // report.version ends up as the highest version recorded or applied, including versions this
    // list does not have.
    report.version = std::max(report.version, version);
    auto it = known.find(version);
    if (it == known.end()) {
      say(fmt::format("warning: the database has migration {}, which this release does not have "
                      "(a newer release migrated it)", Label(version, a.name)));
    } else if (it->second->checksum != a.checksum) {
      say(fmt::format("warning: {} was changed after it was applied on {}; the change is not run",
                      it->second->Label(), a.at));
    }
    if (options.statusOnly) say(fmt::format("applied  {}  ({})", Label(version, a.name), a.at));
  }

  for (const auto& m : migrations) {
    // Pending migrations run in ascending order, so a version below one that was already applied
    // still runs.
    if (applied.contains(m.version)) continue;
    if (options.statusOnly) {
      report.pending.push_back(m.Label());
      say(fmt::format("pending  {}", m.Label()));
      continue;
    }
    say(fmt::format("applying {}", m.Label()));
    const auto started = std::chrono::steady_clock::now();
    // The first failure ends the run. Migrations committed before it stay applied, and the report
    // is not returned.
    if (auto done = RunOne(conn, m); !done) return Fail(done.error());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    say(fmt::format("applied  {} in {:.1f} s", m.Label(), took.count()));
    report.applied.push_back(m.Label());
    report.version = std::max(report.version, m.version);
  }
  return report;
}

}  // namespace db
