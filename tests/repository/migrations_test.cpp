/*
 * Tests the SQL splitter, the loader of numbered migration files and the migration runner against
 * a live database server. The splitter and loader tests work on strings and on temporary folders.
 * The MigrateTest fixture gives each test an empty database beside the suite's TestDatabase, then
 * runs Migrate against a DSN rewritten to name that database. Run clears and collects the runner's
 * printed lines, while Shape and Ledger read information_schema and schema_migrations over the
 * suite's admin connection, so results are checked from outside the runner. The cases cover a
 * fresh install, adopting a schema.sql database, refusing a foreign one, rollback, status and
 * drift, overlapping runs and connection errors.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "repository/migrations.h"
#include "support/test_db.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestDatabase;

// The repository's own migrations, found through the source root the build passes in; several
// tests load or copy them as the baseline.
const fs::path kMigrationsDir = fs::path(TARNVEL_SOURCE_DIR) / "db" / "migrations";

// Owns a new folder under /tmp; the destructor deletes the folder and everything in it.
struct TempDir {
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // ending in those six characters; failure throws instead of leaving path empty.
    char tmpl[] = "/tmp/tarnvel-migrations-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() { fs::remove_all(path); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next step; an existing file of that name is overwritten.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
  fs::path path;
};

// A migrations folder of the repository's files plus extra ones.
TempDir RepositoryMigrationsPlus(const std::vector<std::pair<std::string, std::string>>& extra) {
  TempDir dir;
  // Entries are copied flat into the new folder first, so an extra file with the same name as a
  // repository file replaces it, as the drift test does with 0001_initial_schema.sql.
  for (const auto& entry : fs::directory_iterator(kMigrationsDir)) fs::copy(entry.path(), dir.path);
  for (const auto& [name, text] : extra) dir.Write(name, text);
  return dir;
}

// The cases show the splitting rules: a line that is only a comment (-- or #, indented or not) is
// dropped, while -- after code stays in the statement. A semicolon ends a statement only at a line
// end, even with trailing blanks or \r, so 'a;b' mid-line does not split. A last statement without
// a semicolon is kept, and a lone semicolon yields no empty statement.
TEST(SplitSqlStatements, StatementsEndWithASemicolonAtALineEnd) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"-- only a comment\n\n# another\n", {}},
      {"SET NAMES utf8mb4;\nCREATE TABLE a (\n  id INT -- not a comment line\n);\n",
       {"SET NAMES utf8mb4", "CREATE TABLE a (\n  id INT -- not a comment line\n)"}},
      {"SELECT 'a;b'\n  FROM t;  \r\n  -- indented comment\nSELECT 2", {"SELECT 'a;b'\n  FROM t", "SELECT 2"}},
      {";\nSELECT 1;\n", {"SELECT 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(db::SplitSqlStatements(c.sql), c.want) << c.sql;
}

// Only NNNN_name.sql files are taken, so README.md is ignored. They are ordered by number rather
// than by write order, so 0010 comes after 0002, and each is labelled by its file name without
// .sql.
TEST(LoadMigrations, ReadsNumberedFilesInOrderAndRefusesMistakes) {
  TempDir good;
  good.Write("0002_second.sql", "SELECT 2;\n");
  good.Write("0001_first.sql", "SELECT 1;\n");
  good.Write("0010_tenth.sql", "SELECT 10;\n");
  good.Write("README.md", "not a migration");
  auto loaded = db::LoadMigrations(good.path);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  std::vector<std::string> labels;
  for (const auto& m : *loaded) labels.push_back(m.Label());
  EXPECT_EQ(labels, (std::vector<std::string>{"0001_first", "0002_second", "0010_tenth"}));
  EXPECT_EQ((*loaded)[0].sql, "SELECT 1;\n");
  // Pins the digest of exactly "SELECT 1;\n", so any change in how files are read or hashed shows
  // up here.
  EXPECT_EQ((*loaded)[0].checksum, "b4e0497804e46e0a0b0b8c31975b062152d551bac49c3c2e80932567b4085dcd");

  struct Case {
    std::vector<std::string> files;
    std::string error;
  };
  // Each case gets its own folder and is matched with find, since messages also carry the folder
  // path. The names show the rules: four digits, a lowercase name, numbering from 0001 and no
  // number used twice.
  const Case cases[] = {
      {{}, "no migrations (NNNN_name.sql) in"},
      {{"002_short.sql"}, "migration file 002_short.sql is not named NNNN_name.sql"},
      {{"0003_Upper.sql"}, "migration file 0003_Upper.sql is not named NNNN_name.sql"},
      {{"0000_zero.sql"}, "versions start at 0001"},
      {{"0004_a.sql", "0004_b.sql"}, "migrations 0004_a and 0004_b have the same number"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) dir.Write(f, "SELECT 1;\n");
    auto bad = db::LoadMigrations(dir.path);
    ASSERT_FALSE(bad) << c.error;
    EXPECT_NE(bad.error().Text().find(c.error), std::string::npos) << bad.error().Text();
  }
  // A folder that does not exist is an error, not an empty list.
  EXPECT_FALSE(db::LoadMigrations("/nonexistent/tarnvel-migrations"));
}

// Each test gets an empty database beside the suite's TestDatabase, made and dropped over its
// admin connection.
class MigrateTest : public ::testing::Test {
 protected:
  // release hands ownership to the static pointer, which TearDownTestSuite deletes; TearDown
  // checks it for null, and SetUp passes it to TARNVEL_REQUIRE_DB before any use.
  static void SetUpTestSuite() { schema_ = TestDatabase::Create("migrate").release(); }
  static void TearDownTestSuite() {
    delete schema_;
    schema_ = nullptr;
  }

  void SetUp() override {
    TARNVEL_REQUIRE_DB(schema_);
    // With suite database s, tests get s_e0, s_e1 and so on; the counter is static, so names do
    // not repeat within a run.
    name_ = fmt::format("{}_e{}", schema_->Name(), counter_++);
    // Same character set and collation as the reference database, so the collation columns
    // compared by Shape can match.
    schema_->Exec(fmt::format("CREATE DATABASE `{}` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;", name_));
  }
  void TearDown() override {
    // name_ is still empty if SetUp stopped before naming a database, and then nothing is dropped.
    if (schema_ != nullptr && !name_.empty()) schema_->Exec(fmt::format("DROP DATABASE IF EXISTS `{}`;", name_));
  }

  // Replaces "/<suite name>" just before "?" with "/<name>", keeping the "?" and the options; for
  // ".../s?parseTime=true" and s_e0 it gives ".../s_e0?parseTime=true". The suite DSN must contain
  // that "/name?" part.
  std::string Dsn(const std::string& name) const {
    std::string dsn = schema_->Dsn();
    return dsn.replace(dsn.find("/" + schema_->Name() + "?"), schema_->Name().size() + 1, "/" + name);
  }

  // Runs Migrate over `dir` against `database` and keeps what it said.
  Result<db::MigrateReport> Run(const std::string& database, const fs::path& dir = kMigrationsDir,
                                bool statusOnly = false) {
    // said_ is cleared first, so it holds only this run's lines; a load error is passed on
    // unchanged.
    said_.clear();
    auto migrations = db::LoadMigrations(dir);
    if (!migrations) return std::unexpected(migrations.error());
    return db::Migrate(Dsn(database), *migrations, db::MigrateOptions{.statusOnly = statusOnly},
                       [this](const std::string& line) { said_ += line + "\n"; });
  }

  // Tables, columns and indexes of a database as comparable text, without the runner's table.
  std::vector<std::vector<std::optional<std::string>>> Shape(const std::string& database, const std::string& what) {
    // The runner's ledger table is left out, since the schema.sql database never has one.
    const std::string where = fmt::format("table_schema = '{}' AND table_name <> 'schema_migrations'", database);
    if (what == "tables") {
      return schema_->Query(
          "SELECT table_name, table_type, engine, table_collation, create_options FROM information_schema.tables "
          "WHERE " + where + " ORDER BY table_name");
    }
    if (what == "columns") {
      return schema_->Query(
          "SELECT table_name, column_name, ordinal_position, column_default, is_nullable, column_type, "
          "character_set_name, collation_name, column_key, extra FROM information_schema.columns "
          "WHERE " + where + " ORDER BY table_name, ordinal_position");
    }
    return schema_->Query(
        "SELECT table_name, index_name, non_unique, seq_in_index, column_name, sub_part, index_type "
        "FROM information_schema.statistics WHERE " + where + " ORDER BY table_name, index_name, seq_in_index");
  }

  // Each left side must be non-empty, so two empty databases cannot pass as equal.
  void ExpectSameShape(const std::string& a, const std::string& b) {
    for (const char* what : {"tables", "columns", "indexes"}) {
      auto left = Shape(a, what);
      EXPECT_FALSE(left.empty()) << what;
      EXPECT_EQ(left, Shape(b, what)) << what << " of " << a << " and " << b << " differ";
    }
  }

  // The checksum is reduced to its length and applied_at to a 0/1 check, so the rows stay
  // comparable between runs.
  std::vector<std::vector<std::optional<std::string>>> Ledger(const std::string& database) {
    return schema_->Query(fmt::format("SELECT version, name, LENGTH(checksum), applied_at <= NOW() FROM `{}`.schema_migrations "
                                      "ORDER BY version", database));
  }

  static inline TestDatabase* schema_ = nullptr;
  static inline int counter_ = 0;
  std::string name_;
  std::string said_;
};

TEST_F(MigrateTest, MigrationsBuildWhatSchemaSqlBuildsAndRerunChangesNothing) {
  auto first = Run(name_);
  ASSERT_TRUE(first) << first.error().Text();
  auto all = db::LoadMigrations(kMigrationsDir);
  ASSERT_TRUE(all);
  EXPECT_EQ(first->applied.size(), all->size());
  EXPECT_EQ(first->version, all->back().version);
  ExpectSameShape(schema_->Name(), name_);

  auto ledger = Ledger(name_);
  ASSERT_EQ(ledger.size(), all->size());
  // Version 1, name initial_schema, a 64-character checksum and an applied time not in the future.
  EXPECT_EQ(ledger[0], (std::vector<std::optional<std::string>>{"1", "initial_schema", "64", "1"}));

  auto again = Run(name_);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_TRUE(again->applied.empty());
  EXPECT_EQ(again->version, all->back().version);
  EXPECT_EQ(said_, "");
  EXPECT_EQ(Ledger(name_), ledger);
  ExpectSameShape(schema_->Name(), name_);
}

// The runner must report finding no ledger and record 0001 as already present. It must then add
// what is missing without losing the user row, and end shaped like the reference database.
TEST_F(MigrateTest, ADatabaseLoadedFromSchemaSqlIsAdoptedWithItsData) {
  // The suite's own database came from schema.sql and has no ledger; one table of an older
  // install is missing.
  auto scratch = TestDatabase::Create("adopt");
  scratch->AddUser("keeper");
  scratch->Exec("DROP TABLE certify_codes;");

  auto adopted = Run(scratch->Name());
  ASSERT_TRUE(adopted) << adopted.error().Text();
  EXPECT_NE(said_.find("no schema_migrations"), std::string::npos) << said_;
  EXPECT_NE(said_.find("adopted as of 0001_initial_schema"), std::string::npos) << said_;
  EXPECT_EQ(scratch->QueryInt("SELECT COUNT(*) FROM users WHERE username = 'keeper'"), 1);
  ExpectSameShape(schema_->Name(), scratch->Name());
  // The ledger holds exactly as many rows as the report lists as applied.
  EXPECT_EQ(Ledger(scratch->Name()).size(), adopted->applied.size());
}

// A database with tables, none of them known to the runner, is refused, the table count is given
// in the message, and its one table is left in place.
TEST_F(MigrateTest, ADatabaseOfAnotherApplicationIsLeftAlone) {
  schema_->Exec(fmt::format("CREATE TABLE `{}`.invoices (id INT PRIMARY KEY);", name_));
  auto refused = Run(name_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            fmt::format("the database {} holds 1 tables, none of them tarnvel's; is DATABASE_URL right?", name_));
  EXPECT_EQ(schema_->QueryInt(fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '{}'", name_)),
            1);
}

// 0899 creates a table and 0900 inserts a row, then fails. The insert must be rolled back and 0900
// gets no ledger row, while every migration before it stays recorded. Rewriting 0900 and rerunning
// then applies only that file.
TEST_F(MigrateTest, AFailedMigrationIsNotRecordedAndItsDataChangesRollBack) {
  auto dir = RepositoryMigrationsPlus({{"0899_marker.sql", "CREATE TABLE IF NOT EXISTS marker (n INT);\n"},
                                       {"0900_broken.sql",
                                        "-- adds a row, then fails\n"
                                        "INSERT INTO marker (n) VALUES (1);\n"
                                        "UPDATE no_such_table SET n = 2;\n"}});
  auto failed = Run(name_, dir.path);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Text().find("migration 0900_broken failed at \"UPDATE no_such_table SET n = 2\": Error 1146"),
            std::string::npos)
      << failed.error().Text();
  EXPECT_EQ(schema_->QueryInt(fmt::format("SELECT COUNT(*) FROM `{}`.marker", name_)), 0);
  EXPECT_EQ(schema_->QueryInt(fmt::format("SELECT COUNT(*) FROM `{}`.schema_migrations WHERE version = 900", name_)), 0);
  // The repository's migrations plus 0899.
  EXPECT_EQ(Ledger(name_).size(), db::LoadMigrations(kMigrationsDir)->size() + 1) << "the good ones before it stay";

  dir.Write("0900_broken.sql", "INSERT INTO marker (n) VALUES (1);\n");
  auto fixed = Run(name_, dir.path);
  ASSERT_TRUE(fixed) << fixed.error().Text();
  EXPECT_EQ(fixed->applied, (std::vector<std::string>{"0900_broken"}));
  EXPECT_EQ(schema_->QueryInt(fmt::format("SELECT COUNT(*) FROM `{}`.marker", name_)), 1);
}

// A status-only run lists pending migrations and creates no table at all, the ledger included.
TEST_F(MigrateTest, StatusChangesNothingAndDriftIsReported) {
  auto status = Run(name_, kMigrationsDir, true);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_FALSE(status->pending.empty());
  EXPECT_NE(said_.find("pending  0001_initial_schema"), std::string::npos) << said_;
  EXPECT_EQ(schema_->QueryInt(fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '{}'", name_)),
            0);

  ASSERT_TRUE(Run(name_));
  // After a real run, a ledger row with no matching file and an edited 0001 file are each reported
  // as a warning; the run still succeeds and applies nothing.
  schema_->Exec(fmt::format("INSERT INTO `{}`.schema_migrations VALUES (9999, 'from_the_future', REPEAT('0', 64), NOW());", name_));
  auto dir = RepositoryMigrationsPlus({{"0001_initial_schema.sql", "-- edited after release\nSELECT 1;\n"}});
  auto drift = Run(name_, dir.path);
  ASSERT_TRUE(drift) << drift.error().Text();
  EXPECT_TRUE(drift->applied.empty());
  EXPECT_NE(said_.find("warning: 0001_initial_schema was changed after it was applied"), std::string::npos) << said_;
  EXPECT_NE(said_.find("warning: the database has migration 9999_from_the_future, which this release does not have"),
            std::string::npos)
      << said_;
}

// Each slot starts as a failure, so a thread that never stored its result fails the check. The
// applied counts of the three reports must add up to the number of migrations, and the ledger must
// have one row each, so no migration was applied twice.
TEST_F(MigrateTest, RunsThatOverlapApplyEachMigrationOnce) {
  std::vector<Result<db::MigrateReport>> results(3, Fail("not run"));
  auto migrations = db::LoadMigrations(kMigrationsDir);
  ASSERT_TRUE(migrations);
  std::vector<std::thread> runs;
  for (auto& result : results) {
    // Each thread writes only its own slot; the vector is not resized while threads run, so the
    // captured references stay valid.
    runs.emplace_back([&] { result = db::Migrate(Dsn(name_), *migrations, {}, [](const std::string&) {}); });
  }
  for (auto& t : runs) t.join();
  size_t applied = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().Text();
    applied += r->applied.size();
  }
  EXPECT_EQ(applied, migrations->size());
  EXPECT_EQ(Ledger(name_).size(), migrations->size());
}

TEST_F(MigrateTest, UnreachableOrUnnamedDatabaseFails) {
  auto migrations = db::LoadMigrations(kMigrationsDir);
  ASSERT_TRUE(migrations);
  auto quiet = [](const std::string&) {};
  // Port 1 on the local host is used as an address expected to refuse connections; a DSN with
  // nothing after the slash gets its own message instead.
  auto down = db::Migrate("root:pw@tcp(127.0.0.1:1)/none?parseTime=true", *migrations, {}, quiet);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().Text().starts_with("cannot reach the database: ")) << down.error().Text();
  auto unnamed = db::Migrate("root:pw@tcp(127.0.0.1:1)/?parseTime=true", *migrations, {}, quiet);
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().Text(), "DATABASE_URL names no database");
}

}  // namespace
