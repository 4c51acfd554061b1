// tarnvel-admin: the operator's commands that have no route. Certify codes, which the site
// mails itself, can also be issued here and delivered by the operator (or a mail gateway reading
// standard output), for a site without a mail relay or a user whose mail does not arrive.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/dotenv.h"
#include "db/database.h"
#include "repository/migrations.h"
#include "repository/user_repository.h"
#include "util/certify_code.h"
#include "util/context.h"
#include "version.h"

namespace {

constexpr int kExitOK = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed in full after every usage error and on --help, so it is the command's whole help text.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  tarnvel-admin [--env-file FILE] certify-code EMAIL   issue a one-time certify code for EMAIL\n"
    "  tarnvel-admin [--env-file FILE] promote USERNAME     give the account USERNAME the role \"admin\"\n"
    "  tarnvel-admin [--env-file FILE] migrate [--status] [--dir DIR]\n"
    "                                                    bring the database up to this release's schema\n"
    "  tarnvel-admin --help | --version\n"
    "\n"
    "certify-code stores a new random code of 10 characters, valid for 15 minutes and usable once,\n"
    "and prints only the code on standard output, for the operator or a mail gateway to deliver to\n"
    "EMAIL. The address needs no account (an e-mail change proves a new address). The code is\n"
    "accepted by POST /auth/forgot-password (certify_password) and by the e-mail and password\n"
    "changes (code); five wrong codes for an address void all of its outstanding codes.\n"
    "\n"
    "promote makes an administrator; the user signs in again to get a token with the new role.\n"
    "\n"
    "migrate applies the schema migrations the database has not had yet, in order, and records\n"
    "them in the table schema_migrations; with nothing to do it changes nothing. A database that\n"
    "was loaded from schema.sql before migrations existed is adopted. An empty database gets the\n"
    "whole schema. --status lists applied and pending migrations without changing anything.\n"
    "The migrations come from DIR, else from ../share/tarnvel/migrations beside this program\n"
    "(an installed package), else from db/migrations in the working directory.\n"
    "\n"
    "The database is the one the server uses: DATABASE_URL from the environment, or from the\n"
    "dotenv file FILE (default: .env in the working directory); the environment wins.\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

// Writes with an explicit length, because a string_view need not end in a NUL; one newline is
// appended.
void Say(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

// Writes the problem, then the whole usage, to stderr and yields exit status 2, so callers can
// return its value directly.
int Usage(std::string_view problem) {
  Say(stderr, std::string("tarnvel-admin: ") + std::string(problem));
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return kExitUsage;
}

// Enough to catch a slip of the operator's hand; delivery is the real test of an address.
bool PlausibleAddress(std::string_view email) {
  // Addresses longer than 255 bytes are rejected, and so is any address containing spaces, control
  // bytes or DEL.
  if (email.empty() || email.size() > 255) return false;
  for (unsigned char c : email) {
    // Bytes are compared as unsigned, so UTF-8 bytes above 0x7f pass.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  size_t at = email.rfind('@');
  // The last '@' needs something on both sides: "a@b" passes, while "@b", "a@" and "ab" fail.
  return at != std::string_view::npos && at > 0 && at + 1 < email.size();
}

// Loads the config afresh on each call, after main has read the dotenv file. Answers null, with
// the reason on stderr, when the database cannot be opened.
std::shared_ptr<repository::UserRepository> OpenUsers() {
  const Config config = LoadConfig();
  // Opened with the configured statement timeout, the same setting the config gives the server.
  auto db = db::Database::Open(config.databaseURL, {.statementTimeout = config.dbStatementTimeout});
  if (!db) {
    Say(stderr, "tarnvel-admin: cannot reach the database: " + db.error().Text());
    return nullptr;
  }
  return std::make_shared<repository::UserRepository>(*db);
}

int IssueCertifyCode(std::string_view email) {
  // Checked before any database work, so a mistyped address opens no connection and gets the usage
  // text.
  if (!PlausibleAddress(email)) {
    return Usage("\"" + std::string(email) + "\" is not an e-mail address");
  }
  auto users = OpenUsers();
  if (!users) return kExitFailed;

  auto code = NewCertifyCode();
  if (!code) {
    Say(stderr, "tarnvel-admin: " + code.error().Text());
    return kExitFailed;
  }
  // Only the hash reaches the database; the plain code goes nowhere but standard output.
  if (auto stored = users->CreateCertifyCode(Context::Detached(), email, CertifyCodeHash(*code)); !stored) {
    Say(stderr, "tarnvel-admin: " + stored.error().Text());
    return kExitFailed;
  }
  // The code alone goes to stdout and every message to stderr, so a reader of stdout receives just
  // the code.
  Say(stdout, *code);
  Say(stderr, "tarnvel-admin: certify code for " + std::string(email) + " stored; valid for 15 minutes, once");
  return kExitOK;
}

int Promote(std::string_view username) {
  if (username.empty()) return Usage("the user name is empty");
  auto users = OpenUsers();
  if (!users) return kExitFailed;

  // The outer Result holds a failed read, and the optional holds whether the account exists.
  auto found = users->GetByUsername(Context::Detached(), username);
  if (!found) {
    Say(stderr, "tarnvel-admin: failed to look up the account: " + found.error().Text());
    return kExitFailed;
  }
  if (!*found) {
    Say(stderr, "tarnvel-admin: no account has the user name \"" + std::string(username) + "\"");
    return kExitFailed;
  }
  // An existing administrator is a success without a write, so repeating the command exits 0.
  if ((*found)->role == "admin") {
    Say(stdout, std::string(username) + " is already an administrator");
    return kExitOK;
  }
  if (auto set = users->SetRole(Context::Detached(), (*found)->id, "admin"); !set) {
    Say(stderr, "tarnvel-admin: failed to change the role: " + set.error().Text());
    return kExitFailed;
  }
  Say(stdout, std::string(username) + " is now an administrator (new tokens carry the role)");
  return kExitOK;
}

// The installed layout (bin/ and share/tarnvel/ under one prefix) first, so an installed tool
// always runs its own release's migrations; a checkout's folder otherwise.
std::filesystem::path DefaultMigrationsDir() {
  // The error_code overloads do not throw, so a missing /proc falls through to the checkout path.
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program at /usr/bin/tarnvel-admin this gives /usr/share/tarnvel/migrations.
    auto installed = self.parent_path().parent_path() / "share" / "tarnvel" / "migrations";
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  // Relative, so it is resolved against the working directory.
  return "db/migrations";
}

int Migrate(const std::vector<std::string_view>& args) {
  db::MigrateOptions options;
  std::filesystem::path dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--status") {
      options.statusOnly = true;
    } else if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else {
      return Usage("migrate does not take \"" + std::string(args[i]) + "\"");
    }
  }
  // An explicit --dir is used as given, with no existence check here.
  if (dir.empty()) dir = DefaultMigrationsDir();

  auto migrations = db::LoadMigrations(dir);
  if (!migrations) {
    Say(stderr, "tarnvel-admin: " + migrations.error().Text());
    return kExitFailed;
  }
  // back() needs a successful load to hold at least one migration.
  Say(stdout, "migrations from " + dir.string() + " (latest " + migrations->back().Label() + ")");
  // The config is loaded again here, and each progress line that db::Migrate reports is printed to
  // stdout as it comes.
  auto report = db::Migrate(LoadConfig().databaseURL, *migrations, options,
                            [](const std::string& line) { Say(stdout, line); });
  if (!report) {
    Say(stderr, "tarnvel-admin: " + report.error().Text());
    return kExitFailed;
  }
  // In status mode the pending count is reported; otherwise an empty applied list means nothing
  // needed doing.
  if (options.statusOnly) {
    Say(stdout, report->pending.empty() ? "the database is up to date"
                                        : std::to_string(report->pending.size()) + " migration(s) pending");
  } else if (report->applied.empty()) {
    Say(stdout, "the database is up to date");
  } else {
    Say(stdout, "the database is now at " + migrations->back().Label());
  }
  return kExitOK;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0], so args[0] is the first real argument.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");

  std::string envFile = ".env";
  // --env-file is recognised only as the very first argument; in any other place it fails the
  // command's own argument checks.
  if (args[0] == "--env-file") {
    if (args.size() < 2) return Usage("--env-file takes a FILE");
    envFile = args[1];
    // A file that cannot be read would otherwise leave the defaults in force without a word.
    if (!std::filesystem::is_regular_file(envFile) || !std::ifstream(envFile)) {
      Say(stderr, "tarnvel-admin: cannot read the settings file " + envFile);
      return kExitFailed;
    }
    // Drops the option and its value, so the command is args[0] from here on.
    args.erase(args.begin(), args.begin() + 2);
    if (args.empty()) return Usage("no command given");
  }

  std::string_view command = args[0];
  // Help and version are answered before the dotenv file is loaded, so they need no database
  // settings.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return kExitOK;
  }
  if (command == "--version") {
    Say(stdout, std::string("tarnvel-admin ") + kTarnvelVersion);
    return kExitOK;
  }

  // Loaded before any command runs, because each command reads its database settings through
  // LoadConfig afterwards.
  LoadDotEnv(envFile);
  if (command == "certify-code") {
    if (args.size() != 2) return Usage("certify-code takes exactly one EMAIL");
    return IssueCertifyCode(args[1]);
  }
  if (command == "promote") {
    if (args.size() != 2) return Usage("promote takes exactly one USERNAME");
    return Promote(args[1]);
  }
  // migrate takes all the remaining arguments as its options, while certify-code and promote take
  // exactly one.
  if (command == "migrate") return Migrate({args.begin() + 1, args.end()});
  return Usage("unknown command \"" + std::string(command) + "\"");
}
