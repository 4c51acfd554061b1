/*
 * Runs the tarnvel-admin binary as a child process and checks its exit codes, output and database
 * effects. RunAdmin copies the test's environment with changes applied, forks, and sends the
 * child's stdout and stderr to files in a per-test folder. It then enters that folder and execs
 * the binary, and the parent waits and reads both files back. The AdminTool fixture owns one suite
 * database, makes a fresh folder for each test and empties users and certify_codes before it.
 * Tests that need the database skip when none was set up.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_db.h"

// Read in full, so the child gets the test's variables with the requested changes.
extern char** environ;

namespace {

using testing_support::TestDatabase;

struct AdminRun {
  // -1 until the child's status has been read.
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs tarnvel-admin in `dir` with the test's environment, changed by `env` ("" removes a key).
AdminRun RunAdmin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& dir) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Entries without '=' are skipped; the map keeps one value per name.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    // An empty value means removal, so a variable cannot be set to the empty string this way.
    if (value.empty()) {
      vars.erase(key);
    } else {
      vars[key] = value;
    }
  }
  std::vector<std::string> envText;
  for (const auto& [key, value] : vars) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers point into envText and argText, which are not changed afterwards and outlive
  // execve, so they stay valid.
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText{TARNVEL_ADMIN_BIN};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argText) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string outPath = dir + "/admin.out";
  const std::string errPath = dir + "/admin.err";
  pid_t pid = ::fork();
  // In the child, any failure to open the files or enter the folder exits with 127, and so does an
  // execve that returns; _exit avoids running the parent's exit handlers in the copy.
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  AdminRun run;
  // A death by signal is reported as 128 plus the signal number, e.g. SIGKILL (9) gives 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

class AdminTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = TestDatabase::Create("admintool").release(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  void SetUp() override {
    char tmpl[] = "/tmp/tarnvel-admin-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Rows left by the previous test are removed, so the counts below start from zero.
    if (db_ != nullptr) db_->Exec("DELETE FROM users;\nDELETE FROM certify_codes;");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void NeedDatabase() {
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
  }

  AdminRun Admin(const std::vector<std::string>& args) { return RunAdmin(args, {{"DATABASE_URL", db_->Dsn()}}, dir_); }

  static inline TestDatabase* db_ = nullptr;
  std::string dir_;
};

// Every usage mistake exits 2 with its message and the usage text on stderr and nothing on stdout.
// The DSN points at an address with no server expected, so these results cannot depend on a
// working database.
TEST_F(AdminTool, HelpAndUsageErrors) {
  auto help = RunAdmin({"--help"}, {}, dir_);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("certify-code EMAIL"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("promote USERNAME"), std::string::npos) << help.out;

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"certify-code"}, "certify-code takes exactly one EMAIL"},
      {{"certify-code", "a@example.com", "b@example.com"}, "certify-code takes exactly one EMAIL"},
      {{"certify-code", "not-an-address"}, "\"not-an-address\" is not an e-mail address"},
      {{"certify-code", "a b@example.com"}, "is not an e-mail address"},
      {{"promote"}, "promote takes exactly one USERNAME"},
  };
  for (const auto& c : cases) {
    auto run = RunAdmin(c.args, {{"DATABASE_URL", "root@tcp(127.0.0.1:1)/none"}}, dir_);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A connection failure exits 1, apart from the 2 of usage errors, with or without a password in
// the DSN.
TEST_F(AdminTool, UnreachableDatabaseFails) {
  auto run = RunAdmin({"certify-code", "a@example.com"},
                      {{"DATABASE_URL", "root:pw@tcp(127.0.0.1:1)/none?parseTime=true"}}, dir_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot reach the database"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(RunAdmin({"promote", "alice"}, {{"DATABASE_URL", "root@tcp(127.0.0.1:1)/none"}}, dir_).exitCode, 1);
}

// The code is 10 characters from an alphabet without I, O, 0 and 1, printed alone on stdout. The
// stored row must hold only its SHA-256, be unused with no failed attempts, and expire 840 to 900
// seconds from now. A second call adds a second row with a different code.
TEST_F(AdminTool, CertifyCodeStoresOnlyTheDigestOfAFreshCode) {
  NeedDatabase();
  auto first = Admin({"certify-code", "nobody-yet@example.com"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::regex shape("[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{10}\n");
  ASSERT_TRUE(std::regex_match(first.out, shape)) << first.out;
  const std::string code = first.out.substr(0, 10);
  EXPECT_EQ(first.err.find(code), std::string::npos) << "the code goes to standard output only";

  auto rows = db_->Query(
      "SELECT email, code_hash = SHA2('" + code + "', 256), used_at IS NULL, failed_attempts, "
      "TIMESTAMPDIFF(SECOND, NOW(), expires_at) BETWEEN 840 AND 900, created_at <= NOW() FROM certify_codes");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::optional<std::string>>{"nobody-yet@example.com", "1", "1", "0", "1", "1"}));
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes WHERE code_hash LIKE '%" + code + "%'"), 0);

  auto second = Admin({"certify-code", "nobody-yet@example.com"});
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_NE(second.out, first.out);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes"), 2);
}

// Promoting an administrator again still exits 0 and says so; an unknown name exits 1, and exactly
// one administrator remains.
TEST_F(AdminTool, PromoteMakesAnAdministrator) {
  NeedDatabase();
  int64_t bob = db_->AddUser("bob");
  auto run = Admin({"promote", "bob"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("bob is now an administrator"), std::string::npos) << run.out;
  EXPECT_EQ(db_->QueryText("SELECT role FROM users WHERE id = " + std::to_string(bob)), "admin");

  run = Admin({"promote", "bob"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("already an administrator"), std::string::npos) << run.out;

  run = Admin({"promote", "ghost"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no account has the user name \"ghost\""), std::string::npos) << run.err;
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM users WHERE role = 'admin'"), 1);
}

// With DATABASE_URL removed from the environment, the .env file in the working folder supplies it.
TEST_F(AdminTool, ReadsTheDatabaseSettingFromDotEnv) {
  NeedDatabase();
  db_->AddUser("carol");
  std::ofstream(dir_ + "/.env") << "DATABASE_URL=" << db_->Dsn() << "\n";
  auto run = RunAdmin({"promote", "carol"}, {{"DATABASE_URL", ""}}, dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(db_->QueryText("SELECT role FROM users WHERE username = 'carol'"), "admin");
}

}  // namespace
