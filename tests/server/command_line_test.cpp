/*
 * Runs both binaries through the shell in a fresh temporary folder to test their command lines.
 * The server's help, version and argument errors are checked, and the admin tool's migrate command
 * is run as an operator would run it. Shell starts each command in that folder with DATABASE_URL,
 * PORT and JWT_SECRET unset, and captures stdout and stderr in files there. The migrate test makes
 * its own empty database beside a TestDatabase and points an env file at it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "support/test_db.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestDatabase;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command line options of both programs, and migrate as an operator runs it. Commands run
// through the shell in a fresh folder, without the settings of the test's environment.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnvel-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `command` is shell text; no single quotes inside values.
  Outcome Shell(const std::string& command) {
    // The unset happens in a subshell, and redirecting the whole group captures everything it
    // prints. The folder is wrapped in single quotes, which is why values must not contain one.
    const std::string line = fmt::format(
        "cd '{0}' && (unset DATABASE_URL PORT JWT_SECRET; {1}) >'{0}/out' 2>'{0}/err'", dir_.string(), command);
    int status = std::system(line.c_str());
    Outcome run;
    // std::system returns a wait status; anything but a normal exit reads as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(dir_ / "out");
    run.err = ReadAll(dir_ / "err");
    return run;
  }

  fs::path dir_;
};

TEST_F(CommandLine, ServerAnswersHelpAndVersionAndRefusesOtherArguments) {
  auto version = Shell(fmt::format("'{}' --version", TARNVEL_SERVER_BIN));
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("tarnvel-server ")) << version.out;
  EXPECT_TRUE(version.out.ends_with("\n"));
  EXPECT_NE(version.out.find('.'), std::string::npos) << "a dotted version: " << version.out;

  auto admin = Shell(fmt::format("'{}' --version", TARNVEL_ADMIN_BIN));
  EXPECT_EQ(admin.exitCode, 0);
  // The admin tool must report the same version text as the server, after its own program name.
  EXPECT_EQ(admin.out, "tarnvel-admin " + version.out.substr(std::string("tarnvel-server ").size()));

  for (const char* help : {"--help", "-h"}) {
    auto run = Shell(fmt::format("'{}' {}", TARNVEL_SERVER_BIN, help));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: tarnvel-server")) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // No JWT_SECRET here: an argument mistake must be reported before any start-up.
  for (const char* args : {"--port 80", "--help extra", "serve"}) {
    auto run = Shell(fmt::format("'{}' {}", TARNVEL_SERVER_BIN, args));
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.err.find("unexpected argument"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: tarnvel-server"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(CommandLine, MigrateBringsAnEmptyDatabaseUpToDateOnceFromAnEnvFile) {
  auto holder = TestDatabase::Create("cli");
  TARNVEL_REQUIRE_DB(holder);
  const std::string name = holder->Name() + "_e";
  holder->Exec(fmt::format("CREATE DATABASE `{}` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;", name));
  std::string dsn = holder->Dsn();
  // Swaps "/<holder name>" before "?" for "/<new name>", keeping the options after "?".
  dsn.replace(dsn.find("/" + holder->Name() + "?"), holder->Name().size() + 1, "/" + name);
  // The form of /etc/tarnvel/tarnvel.env: comment lines and bare values with & and ?.
  std::ofstream(dir_ / "tarnvel.env") << "# the database\nDATABASE_URL=" << dsn << "\n";
  const fs::path migrations = fs::path(TARNVEL_SOURCE_DIR) / "db" / "migrations";
  const std::string migrate =
      fmt::format("'{}' --env-file tarnvel.env migrate --dir '{}'", TARNVEL_ADMIN_BIN, migrations.string());

  // Before any run, --status must exit 0 and list 0001 as pending.
  auto status = Shell(migrate + " --status");
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("pending  0001_initial_schema\n"), std::string::npos) << status.out;

  // The first run names the folder and the latest version, prints an applying/applied pair for
  // each migration, and ends with the version reached.
  auto first = Shell(migrate);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("migrations from " + migrations.string() + " (latest ")) << first.out;
  EXPECT_NE(first.out.find("applying 0001_initial_schema\napplied  0001_initial_schema in "), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("the database is now at "), std::string::npos) << first.out;
  EXPECT_EQ(holder->QueryInt(fmt::format(
                "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '{}' AND table_name = 'users'", name)),
            1);

  // The second run applies nothing and ends with the up-to-date line.
  auto second = Shell(migrate);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out.find("applying"), std::string::npos) << second.out;
  EXPECT_TRUE(second.out.ends_with("the database is up to date\n")) << second.out;

  // Run from a checkout's root without --dir, the tool finds db/migrations there.
  auto fromRoot = Shell(fmt::format("cd '{}' && DATABASE_URL='{}' '{}' migrate", TARNVEL_SOURCE_DIR, dsn, TARNVEL_ADMIN_BIN));
  EXPECT_EQ(fromRoot.exitCode, 0) << fromRoot.err;
  EXPECT_TRUE(fromRoot.out.starts_with("migrations from db/migrations ")) << fromRoot.out;

  // The test created this database itself, so it drops it; failed EXPECT checks above do not stop
  // the test before this point.
  holder->Exec(fmt::format("DROP DATABASE `{}`;", name));
}

// Usage mistakes exit 2, while unreadable settings, folder or connection failures exit 1. The
// /nonexistent case fails on the folder even though the DSN is unreachable, so the folder is read
// before any connection is tried.
TEST_F(CommandLine, MigrateUsageAndFailures) {
  struct Case {
    std::string args;
    int exitCode;
    std::string err;
  };
  const std::string admin = fmt::format("'{}'", TARNVEL_ADMIN_BIN);
  const Case cases[] = {
      {"migrate --force", 2, "migrate does not take \"--force\""},
      {"--env-file", 2, "--env-file takes a FILE"},
      {"--env-file missing.env migrate", 1, "cannot read the settings file missing.env"},
      {"migrate --dir /nonexistent", 1, "cannot read the migrations folder /nonexistent"},
      {"migrate --dir '" + (fs::path(TARNVEL_SOURCE_DIR) / "db" / "migrations").string() + "'", 1,
       "cannot reach the database: "},
  };
  for (const auto& c : cases) {
    auto run = Shell("DATABASE_URL='root:pw@tcp(127.0.0.1:1)/none' " + admin + " " + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
  }
}

}  // namespace
