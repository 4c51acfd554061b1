#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace db {

// One file of db/migrations, NNNN_name.sql.
struct Migration {
  int version = 0;
  std::string name;      // "initial_schema"
  std::string sql;       // the whole file
  std::string checksum;  // lower-case hex SHA-256 of sql

  std::string Label() const;  // "0001_initial_schema"
};

// The migrations of a folder, by version. Other files (a README) are ignored; a .sql file whose
// name is not of the form NNNN_name.sql, two files with one version, or an empty folder fail.
Result<std::vector<Migration>> LoadMigrations(const std::filesystem::path& dir);

// Statements end with ";" at the end of a line; whole-line comments ("--", "#") and blank lines
// are dropped. A last statement without ";" is kept.
std::vector<std::string> SplitSqlStatements(std::string_view sql);

struct MigrateOptions {
  // Only report what is applied and what is pending; change nothing.
  bool statusOnly = false;
};

struct MigrateReport {
  std::vector<std::string> applied;  // labels applied by this run
  std::vector<std::string> pending;  // with statusOnly: labels not applied yet
  int version = 0;                   // highest version recorded afterwards
};

// Brings the database of `dsn` up to `migrations`: those not recorded in schema_migrations run
// in version order, each with its record in one transaction. Runs that overlap (two hosts
// starting at once) wait for each other on a named lock. `say` receives progress lines.
// Stops at the first failing migration with an error naming it and its statement.
Result<MigrateReport> Migrate(const std::string& dsn, const std::vector<Migration>& migrations,
                              const MigrateOptions& options, const std::function<void(const std::string&)>& say);

}  // namespace db
